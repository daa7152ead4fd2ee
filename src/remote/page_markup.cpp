// The inbox page's head, styles and markup. Agent texts never pass through
// here: the script inserts them as text.

#include "src/remote/phone_page.h"

namespace trovik {

// Returns the first piece of the document, which stops inside the opening style tag's nonce
// attribute. The next text must be the nonce and then phone_page_styles, whose text begins by
// closing that attribute. The referrer meta keeps the browser from sending this page's address,
// which carries the token in its "?t=" query, in Referer headers on later requests. The
// theme-color meta carries the id "themecolour", so the page can find it by id.
std::string_view phone_page_head() {
  // The raw string's "PAGE" delimiter lets the markup hold quotes, backslashes and ")" without
  // escaping. Only the sequence )PAGE" would end the string early.
  return R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
<meta name="apple-mobile-web-app-capable" content="yes">
<meta name="mobile-web-app-capable" content="yes">
<meta name="apple-mobile-web-app-title" content="TROVIK">
<meta name="apple-mobile-web-app-status-bar-style" content="black-translucent">
<meta name="referrer" content="no-referrer">
<meta name="theme-color" content="#0b0d0b" id="themecolour">
<title>TROVIK</title>
<style nonce=")PAGE";
}

// Returns the second piece. It closes the nonce attribute left open by the head, then holds the
// whole style sheet and the body markup, and ends inside the script tag's nonce attribute, so the
// nonce goes in again before the script text. Both places must get the nonce that the
// Content-Security-Policy header names, or the browser drops the styles or the script.
std::string_view phone_page_styles() {
  // The body's 90px bottom padding keeps the last card clear of the fixed #micbar. The
  // env(safe-area-inset-*) terms work together with viewport-fit=cover in the head to keep text
  // out of screen cut-outs. #note, #refusal, #vnote and #micbar start hidden. The new-agent prompt
  // field caps typing at 4000 characters in the browser only, so the server still checks the
  // length.
  return R"PAGE(">
:root{--bg:#0b0d0b;--panel:#15181a;--edge:#2b3034;--fg:#d7dce2;--dim:#8c949d;--hi:#f3f6f9;--lcd:#7cff4a;
--well:#061008;--amber:#ffb000;--btn:#1d2124;--btnedge:#4a525a;color-scheme:dark}
*{box-sizing:border-box}
body{margin:0;padding:calc(10px + env(safe-area-inset-top)) calc(14px + env(safe-area-inset-right)) 90px
calc(14px + env(safe-area-inset-left));background:var(--bg);color:var(--fg);font:16px/1.35 sans-serif}
h1,button,input,select,textarea,.mono,pre{font-family:ui-monospace,Menlo,Consolas,monospace}
h1{margin:4px 0 8px;font-size:20px;color:var(--lcd);letter-spacing:2px}
h1.strip{width:100%;max-width:550px;aspect-ratio:275/14;background-size:100% 100%;background-repeat:no-repeat;
image-rendering:pixelated;display:flex;align-items:center;padding-left:29.5%;
font-size:min(14px,calc((100vw - 28px) * 0.026));letter-spacing:1px;margin:4px 0 10px}
#status{font-size:13px;margin:2px 0 6px;color:var(--dim)}
.amber{color:var(--amber)!important}
#note,#refusal{color:var(--amber);font-size:14px;margin:4px 0}
#voice{font-size:14px;margin:6px 0;color:var(--dim)}
#voice label{margin-right:14px}
#vnote{font-size:12px;margin-top:4px}
button{background:var(--btn);color:var(--hi);border:1px solid var(--btnedge);border-bottom:3px solid #000;
border-radius:3px;padding:8px 12px;font-size:15px;margin:3px 6px 3px 0;cursor:pointer}
button.hl{background:var(--lcd);color:var(--well)}
button.wide{display:block;width:100%;text-align:left}
button.undo{background:var(--amber);color:#000;border-bottom-color:#7a5400}
button.warn{color:var(--amber)}
input,select,textarea{background:var(--well);color:var(--lcd);border:1px solid var(--edge);border-radius:3px;
padding:8px;font-size:15px;max-width:100%}
details{margin:8px 0;font-size:14px}
summary{cursor:pointer;color:var(--hi);font-family:ui-monospace,Menlo,Consolas,monospace}
#newagent select,#newagent input{display:block;width:100%;margin:6px 0}
#nhint{color:var(--dim);font-size:12px}
.card{background:var(--panel);border:1px solid var(--edge);border-radius:4px;padding:10px;margin:10px 0}
.head{display:flex;justify-content:space-between;gap:8px;align-items:baseline}
.label{font-weight:bold;color:var(--hi)}
.project,.age,.summary,.hint{color:var(--dim)}
.project{font-size:12px;margin-left:6px}
.state{font-size:13px;color:var(--dim);white-space:nowrap}
.needs .label,.needs .state{color:var(--amber)}
.done .state{color:var(--lcd)}
.summary{font-size:14px;margin:6px 0}
.toggle{font-size:13px;color:var(--dim);margin:6px 0;cursor:pointer;user-select:none}
.convo{max-height:24em;overflow-y:auto;background:var(--well);border:1px solid var(--edge);padding:6px;font-size:14px}
.turn{margin:4px 0;white-space:pre-wrap;overflow-wrap:anywhere}
.turn.user{background:var(--btn);padding:3px 5px}
.turn.assistant{color:var(--lcd)}
.turn.tool{color:var(--dim);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
pre.screen{max-height:16em;overflow:auto;background:var(--well);color:var(--lcd);padding:6px;margin:6px 0;
font-size:12px;white-space:pre-wrap;overflow-wrap:anywhere}
.pending{color:var(--amber);margin:6px 0}
.row{display:flex;gap:6px;margin:6px 0}
.row input{flex:1}
.keys{margin:6px 0}
#micbar{position:fixed;left:0;right:0;bottom:0;padding:8px 14px calc(8px + env(safe-area-inset-bottom));
background:var(--panel);border-top:1px solid var(--edge)}
#toast{font-size:14px;min-height:1.2em;color:var(--hi)}
#micbtn{width:100%;padding:14px}
#micbtn.on{background:var(--amber);color:#000}
</style>
</head>
<body>
<h1 id="heading"><span id="title">TROVIK</span></h1>
<div id="status">connecting…</div>
<div id="note" hidden></div>
<div id="refusal" hidden></div>
<div id="voice"><label><input type="checkbox" id="mic"> voice</label><label><input type="checkbox" id="say"> read aloud</label>
<div id="vnote" hidden></div></div>
<details id="newagent"><summary>+ new agent</summary>
<select id="nkind" aria-label="kind"></select><select id="nfolder" aria-label="folder"></select>
<input id="nprompt" maxlength="4000" placeholder="first prompt (optional)"><button id="nstart">start</button>
<div id="nhint"></div></details>
<div id="list">loading the herd…</div>
<div id="micbar" hidden><div id="toast"></div><button id="micbtn">MIC · hold to talk, or tap</button></div>
<script nonce=")PAGE";
}

}  // namespace trovik
