'use strict';
const $ = (id) => document.getElementById(id);
const DEFAULTS = {bg:'{{bg}}',panel:'{{panel}}',edge:'{{edge}}',fg:'{{fg}}',dim:'{{dim}}',hi:'{{hi}}',
  lcd:'{{lcd}}',well:'{{well}}',amber:'{{amber}}',btn:'{{btn}}',btnedge:'{{btnedge}}'};
const KEYS = ['1','2','3','4','5','6','7','8','9'];
// Maps keyed by texts from the inbox or from speech have no prototype, and
// are read with own() only: a pane or a word named "constructor" is just that.
const dict = () => Object.create(null);
const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const S = {token:'', lastText:null, doc:null, theme:null, open:dict(), local:dict(), expired:dict(), needsCount:0,
  voice:false, aloud:false, hearing:false, refused:false, primed:false, pressAt:0, words:'', blocked:null,
  lastNoteId:null, timer:null, toastTimer:null, refusalTimer:null, scroll:dict()};

function store(k, v) { try { localStorage.setItem(k, v); } catch (e) {} }
function load(k) { try { return localStorage.getItem(k); } catch (e) { return null; } }

// Elements with text content only: nothing from the inbox is read as markup.
function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function button(text, cls, onTap) {
  const b = el('button', cls, text);
  b.type = 'button';
  b.addEventListener('click', onTap);
  return b;
}
const str = (v) => (typeof v === 'string' ? v : '');

function setStatus(text, amber) {
  const s = $('status');
  s.textContent = text;
  s.classList.toggle('amber', !!amber);
}

function showRefusal(text) {
  const r = $('refusal');
  r.textContent = 'the bar refused that: ' + text;
  r.hidden = false;
  clearTimeout(S.refusalTimer);
  S.refusalTimer = setTimeout(() => { r.hidden = true; }, 6000);
}

async function post(path, body) {
  body.t = S.token;
  try {
    const r = await fetch(path, {method:'POST', cache:'no-store',
      headers:{'Content-Type':'application/json','X-Token':S.token}, body:JSON.stringify(body)});
    if (r.status === 401) setStatus('this link has expired: show the QR on the bar again', true);
    else if (!r.ok) showRefusal((await r.text()) || String(r.status));
  } catch (e) {
    // The next fetch shows the real state.
  }
  setTimeout(fetchInbox, 300);
}

async function fetchInbox() {
  let text;
  try {
    const r = await fetch('/api/herd', {cache:'no-store', headers:{'Content-Type':'application/json','X-Token':S.token}});
    if (r.status === 401) { setStatus('this link has expired: show the QR on the bar again', true); return; }
    if (!r.ok) throw new Error(String(r.status));
    text = await r.text();
    if (text === S.lastText) { showLink(); return; }
    const doc = JSON.parse(text);
    if (!doc || typeof doc !== 'object') throw new Error('not an object');
    S.lastText = text;
    S.doc = doc;
  } catch (e) {
    setStatus("can't reach the bar", true);
    return;
  }
  applyTheme(S.doc.skin);
  takePending(S.doc);
  voiceBookkeeping(S.doc);
  showLink();
  redraw();
}

function showLink() {
  const d = S.doc;
  if (!d || typeof d.link !== 'string') return;
  setStatus(d.link + ' · ' + str(d.tally), d.link_live !== true);
}

function typing() {
  const a = document.activeElement;
  return !!a && (a.tagName === 'TEXTAREA' || (a.tagName === 'INPUT' && a.type !== 'checkbox'));
}

function applyTheme(skin) {
  if (!skin || typeof skin !== 'object') skin = {};
  const json = JSON.stringify(skin);
  if (json === S.theme) return;
  S.theme = json;
  const root = document.documentElement.style;
  for (const k of Object.keys(DEFAULTS)) {
    const v = skin[k];
    root.setProperty('--' + k, typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v) ? v : DEFAULTS[k]);
  }
  root.colorScheme = skin.scheme === 'light' ? 'light' : 'dark';
  const bg = typeof skin.bg === 'string' && /^#[0-9a-fA-F]{6}$/.test(skin.bg) ? skin.bg : DEFAULTS.bg;
  $('themecolour').setAttribute('content', bg);
  const h = $('heading');
  const strip = skin.strip;
  if (typeof strip === 'string' && /^data:image\/png;base64,[A-Za-z0-9+/=]+$/.test(strip)) {
    h.classList.add('strip');
    h.style.backgroundImage = 'url("' + strip + '")';
  } else {
    h.classList.remove('strip');
    h.style.backgroundImage = '';
  }
}

function takePending(doc) {
  const now = Date.now();
  S.expired = dict();
  for (const a of Array.isArray(doc.agents) ? doc.agents : []) {
    const p = a && a.pending;
    if (p && typeof p === 'object') {
      S.local[str(a.pane)] = {key:str(p.key), label:str(p.label), until:now + (Number(p.left_ms) || 0)};
    }
  }
}

function age(secs) {
  const s = Math.max(0, Math.floor(Number(secs) || 0));
  if (s < 60) return s + 's';
  if (s < 3600) return Math.floor(s / 60) + 'm';
  return Math.floor(s / 3600) + 'h ' + Math.floor((s % 3600) / 60) + 'm';
}

function pendingOf(pane) {
  const p = S.local[pane];
  return p && !S.expired[pane] && p.until > Date.now() ? p : null;
}

function render() {
  const d = S.doc;
  if (!d) return;
  showLink();
  const note = $('note');
  const last = d.last_note;
  note.hidden = !(last && typeof last === 'object' && typeof last.text === 'string');
  note.textContent = note.hidden ? '' : last.text;
  renderForm(d);
  const list = $('list');
  if (!Array.isArray(d.agents)) return;
  for (const box of list.querySelectorAll('.convo')) {
    S.scroll[box.dataset.pane] = {top:box.scrollTop, atEnd:box.scrollHeight - box.scrollTop - box.clientHeight <= 8};
  }
  const cards = d.agents.filter((a) => a && typeof a === 'object').map(card);
  list.replaceChildren(...cards);
  if (!cards.length) list.textContent = 'no agents in the herd · start one in a Tavro pane';
  for (const box of list.querySelectorAll('.convo')) {
    const was = S.scroll[box.dataset.pane];
    box.scrollTop = !was || was.atEnd ? box.scrollHeight : was.top;
  }
  const needs = d.agents.filter((a) => a && a.needs === true).length;
  // Phones only vibrate for a page the user has touched.
  const touched = !navigator.userActivation || navigator.userActivation.hasBeenActive;
  if (needs > S.needsCount && navigator.vibrate && touched) { try { navigator.vibrate(120); } catch (e) {} }
  S.needsCount = needs;
  schedule();
}

// Redraws just after the earliest undo window closes.
function schedule() {
  clearTimeout(S.timer);
  const now = Date.now();
  let first = Infinity;
  for (const pane of Object.keys(S.local)) {
    const p = S.local[pane];
    if (p.until > now) first = Math.min(first, p.until);
    else delete S.local[pane];
  }
  if (first < Infinity) S.timer = setTimeout(redraw, first - now + 30);
}

// A redraw that never disturbs typing: while a text input has the keyboard
// focus it waits, and draws once the focus has left.
function redraw() {
  clearTimeout(S.timer);
  if (typing()) S.timer = setTimeout(redraw, 500);
  else render();
}

function card(a) {
  const pane = str(a.pane), label = str(a.label), state = str(a.state);
  const turns = Array.isArray(a.turns) ? a.turns : [];
  const c = el('div', 'card' + (state === 'blocked' ? ' needs' : state === 'done' ? ' done' : ''));
  c.dataset.pane = pane;
  const head = el('div', 'head');
  const who = el('div');
  who.append(el('span', 'label', label), el('span', 'project', str(a.project)));
  head.append(who, el('div', 'state', (state === 'blocked' ? 'needs you' : state) + ' · ' + age(a.since_secs)));
  c.append(head);
  if (str(a.summary) && a.needs !== true) c.append(el('div', 'summary', a.summary));
  if (turns.length) {
    const open = own(S.open, pane) ? S.open[pane] : a.needs === true;
    const t = el('div', 'toggle', (open ? '▾' : '▸') + ' conversation · ' + turns.length);
    t.addEventListener('click', () => { S.open[pane] = !open; redraw(); });
    c.append(t);
    if (open) {
      const box = el('div', 'convo');
      box.dataset.pane = pane;
      for (const turn of turns) {
        const role = str(turn && turn.role);
        const text = str(turn && turn.text);
        const prefix = role === 'user' ? '› ' : role === 'tool' ? '▸ ' : '';
        box.append(el('div', 'turn ' + (role === 'user' || role === 'tool' ? role : 'assistant'), prefix + text));
      }
      c.append(box);
    }
  }
  const screen = Array.isArray(a.screen) ? a.screen.map(str) : [];
  if (state === 'blocked' || (a.needs === true && !turns.length)) {
    c.append(el('pre', 'screen', screen.length ? screen.join('\n') : 'reading its screen…'));
  }
  if (state === 'blocked') c.append(answerRow(a, pane));
  else c.append(promptRow(a, pane, label));
  const actions = el('div', 'row');
  if (state === 'working') actions.append(button('stop (esc)', '', () => { post('/api/stop', {pane}); redraw(); }));
  actions.append(button('close…', 'warn', () => {
    if (confirm('Close ' + label + '? Its Tavro pane, and whatever runs in it, goes away.')) {
      post('/api/close', {pane, confirm:true});
    }
    redraw();
  }));
  c.append(actions);
  return c;
}

function answerRow(a, pane) {
  const row = el('div', 'answer');
  const ask = str(a.ask);
  const p = pendingOf(pane);
  if (p) {
    const line = el('div', 'pending', 'answering ' + p.key + (p.label ? ' · ' + p.label : '') + ' ');
    line.append(button('undo', 'undo', () => undo(pane)));
    row.append(line);
  }
  // Keys without the question's fingerprint would be refused: offer none.
  if (!/^[0-9a-f]{16}$/.test(ask)) {
    row.append(el('div', 'hint', 'no question read off its screen yet'));
    return row;
  }
  const keys = el('div', 'keys');
  const choices = (Array.isArray(a.choices) ? a.choices : []).filter((ch) => ch && KEYS.includes(ch.key));
  const press = (key, lab, cls) => {
    const b = button(cls.includes('wide') ? key + ' ' + lab : key, cls, () => tapKey(pane, key, lab, ask));
    b.dataset.pane = pane;
    b.dataset.key = key;
    b.dataset.label = lab;
    keys.append(b);
  };
  if (choices.length) choices.forEach((ch, i) => press(ch.key, str(ch.label), 'wide' + (i === 0 ? ' hl' : '')));
  else ['1', '2', '3'].forEach((k, i) => press(k, '', i === 0 ? 'hl' : ''));
  for (const [sym, key] of [['↑', 'up'], ['↓', 'down'], ['⏎', 'enter'], ['esc', 'esc']]) {
    const b = button(sym, '', () => tapKey(pane, key, '', ask));
    b.dataset.pane = pane;
    b.dataset.key = key;
    keys.append(b);
  }
  row.append(keys);
  return row;
}

function tapKey(pane, key, label, ask) {
  post('/api/keys', {pane, key, ask});
  if (key !== 'up' && key !== 'down') {
    S.local[pane] = {key, label, until:Date.now() + 2000};
    delete S.expired[pane];
  }
  redraw();
}

function undo(pane) {
  delete S.local[pane];
  S.expired[pane] = true;
  post('/api/undo', {pane});
  redraw();
}

function promptRow(a, pane, label) {
  const wrap = el('div');
  const row = el('div', 'row');
  const input = el('input', 'prompt');
  input.maxLength = 4000;
  input.placeholder = 'tell ' + label + ' what to do next';
  input.dataset.pane = pane;
  const send = () => {
    const text = input.value.trim();
    if (!text) return;
    input.value = '';
    post('/api/prompt', {pane, text});
    redraw();
  };
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter') send(); });
  row.append(input, button('send', '', send));
  wrap.append(row);
  if (a.needs === true) wrap.append(button('seen, thanks', '', () => { post('/api/seen', {pane}); redraw(); }));
  return wrap;
}

function fillList(select, values) {
  const want = values.join('\n');
  if (select.dataset.values === want || document.activeElement === select) return false;
  const chosen = select.value;
  select.replaceChildren(...values.map((v) => { const o = el('option', '', v); o.value = v; return o; }));
  if (values.includes(chosen)) select.value = chosen;
  select.dataset.values = want;
  return true;
}

function renderForm(d) {
  const kinds = (Array.isArray(d.kinds) ? d.kinds : []).filter((k) => typeof k === 'string');
  const folders = (Array.isArray(d.folders) ? d.folders : []).filter((f) => typeof f === 'string');
  fillList($('nkind'), kinds);
  if (fillList($('nfolder'), folders)) {
    $('nhint').textContent = folders.length ? 'in a folder the bar already knows'
                                            : 'no folders yet: start the first agent on the bar';
  }
}

$('nstart').addEventListener('click', () => {
  const kind = $('nkind').value, folder = $('nfolder').value;
  if (!kind || !folder) return;
  post('/api/start', {kind, folder, prompt:$('nprompt').value.trim()});
  $('nprompt').value = '';
  $('newagent').open = false;
  $('nhint').textContent = 'starting ' + kind + '…';
  redraw();
});

// Voice: the phone's own recogniser (or a native app's), never audio sent by the page.
function engine() {
  if (window.trovikNativeDictation && window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.trovikDictate) return 'native';
  const R = window.SpeechRecognition || window.webkitSpeechRecognition;
  if (R && window.isSecureContext && !S.refused) return 'web';
  return 'keyboard';
}

const VOICE_NOTES = {
  native:'voice: dictation runs on this phone (Apple’s on-device speech model), nothing leaves it but what you said, as a tap would.',
  web:'voice: your browser recognises the speech, not TROVIK. On iPhone that is Apple’s Siri speech service, in Chrome Google’s; the audio may leave the phone.',
  keyboard:'voice: no speech recognition on this page (it needs https, or the app). The mic opens a prompt line: use the keyboard’s dictation mic.',
};

function showVoice() {
  $('micbar').hidden = !S.voice;
  $('vnote').hidden = !S.voice;
  $('vnote').textContent = S.voice ? VOICE_NOTES[engine()] : '';
  const b = $('micbtn');
  b.classList.toggle('on', S.hearing);
  b.textContent = S.hearing ? 'listening… let go or tap to send'
    : engine() === 'keyboard' ? 'MIC · tap to dictate with the keyboard' : 'MIC · hold to talk, or tap';
}

function toast(text, undoPane) {
  const t = $('toast');
  t.replaceChildren(el('span', '', text));
  if (undoPane !== undefined) {
    t.append(' ', button('undo', 'undo', () => {
      const b = [...document.querySelectorAll('button.undo')].find((x) => x.closest('.card') &&
        x.closest('.card').dataset.pane === undoPane);
      if (b) { b.click(); toast('undo sent…'); } else toast('too late to undo');
    }));
  }
  clearTimeout(S.toastTimer);
  S.toastTimer = setTimeout(() => { t.replaceChildren(); }, undoPane !== undefined ? 2000 : 4500);
}

let recogniser = null;
function startHearing() {
  const e = engine();
  S.words = '';
  if (e === 'native') {
    S.hearing = true;
    window.webkit.messageHandlers.trovikDictate.postMessage({op:'start'});
  } else {
    const R = window.SpeechRecognition || window.webkitSpeechRecognition;
    try {
      recogniser = new R();
      recogniser.lang = navigator.language || 'en-US';
      recogniser.interimResults = true;
      recogniser.continuous = false;
      recogniser.onresult = (ev) => {
        S.words = [...ev.results].map((r) => r[0].transcript).join('');
        toast('… ' + S.words);
      };
      recogniser.onerror = (ev) => {
        if (ev.error === 'not-allowed' || ev.error === 'service-not-allowed') {
          S.refused = true;
          toast('speech recognition is blocked here: tap the mic again to use the keyboard’s dictation');
        } else if (ev.error !== 'aborted') toast('mic: ' + ev.error);
      };
      recogniser.onend = () => endHearing(S.words);
      recogniser.start();
      S.hearing = true;
    } catch (err) {
      S.refused = true;
      toast('mic: ' + err);
    }
  }
  showVoice();
}

function stopHearing() {
  if (!S.hearing) return;
  if (engine() === 'native') window.webkit.messageHandlers.trovikDictate.postMessage({op:'stop'});
  else if (recogniser) recogniser.stop();
}

function endHearing(words) {
  if (!S.hearing) return;
  S.hearing = false;
  recogniser = null;
  showVoice();
  if (words && words.trim()) act(words);
}

window.trovikDictated = (text, fin) => {
  S.words = String(text);
  if (fin) endHearing(S.words);
  else toast('… ' + S.words);
};
window.trovikDictateError = (message) => { S.hearing = false; showVoice(); toast('mic: ' + message); };

function keyboardDictation() {
  const first = document.querySelector('.card input.prompt') || document.querySelector('input.prompt');
  if (!first) { toast('no prompt line to dictate into: answer the question on the card'); return; }
  first.focus();
  first.scrollIntoView({block:'center'});
  toast('tap the keyboard’s mic to dictate, then send');
}

const micbtn = $('micbtn');
micbtn.addEventListener('pointerdown', (e) => {
  e.preventDefault();
  if (engine() === 'keyboard') { keyboardDictation(); return; }
  if (S.hearing) stopHearing();
  else { S.pressAt = Date.now(); startHearing(); }
});
micbtn.addEventListener('pointerup', () => {
  if (S.hearing && Date.now() - S.pressAt > 400) stopHearing();
});
micbtn.addEventListener('pointercancel', stopHearing);

// Spoken routing.
const WORDS = Object.assign(dict(), {one:'1',two:'2',three:'3',four:'4',five:'5',six:'6',seven:'7',eight:'8',
  nine:'9',yes:'1',no:'esc',escape:'esc',cancel:'esc',enter:'enter'});
for (const k of KEYS) WORDS[k] = k;
const norm = (s) => String(s).toLowerCase().replace(/\s+/g, ' ').trim().replace(/[.!?,;:…]+$/, '').trim();

function agents() { return S.doc && Array.isArray(S.doc.agents) ? S.doc.agents.filter((a) => a && typeof a === 'object') : []; }

function answer(a, word, said) {
  if (a.state !== 'blocked') return '“' + said + '” · ' + a.label + ' is not waiting on an answer';
  const key = WORDS[word];
  const choices = (Array.isArray(a.choices) ? a.choices : []).filter((c) => c && KEYS.includes(c.key));
  let label = '';
  if (KEYS.includes(key) && choices.length) {
    const ch = choices.find((c) => c.key === key);
    if (!ch) return '“' + said + '” · ' + a.label + ' has no option ' + key;
    label = str(ch.label);
  }
  const b = [...document.querySelectorAll('.keys button')].find((x) => x.dataset.pane === a.pane &&
    x.dataset.key === key);
  if (!b) return '“' + said + '” · that question is not on the page any more';
  b.click();
  return {text:'“' + said + '” → ' + a.label + ': answering ' + key + (label ? ' · ' + label : ''), pane:a.pane};
}

function tell(found, text, said, name) {
  if (found.length > 1) return '“' + said + '” · more than one ' + name + ': say its name';
  const a = found[0];
  if (a.state === 'blocked') {
    const w = norm(text);
    if (own(WORDS, w)) return answer(a, w, said);
    return '“' + said + '” · ' + a.label + ' is waiting on a question: answer it first';
  }
  const t = text.trim();
  if (!t) return '“' + said + '” · tell ' + a.label + ' what?';
  const input = [...document.querySelectorAll('input.prompt')].find((x) => x.dataset.pane === a.pane);
  if (!input) return '“' + said + '” · ' + a.label + ' has no prompt line right now';
  post('/api/prompt', {pane:a.pane, text:t});
  return '“' + said + '” → told ' + a.label;
}

function byName(n) {
  const list = agents();
  const found = list.filter((a) => norm(str(a.label)) === n);
  return found.length ? found : list.filter((a) => norm(str(a.project)) === n && n !== '');
}

function route(said) {
  const n = norm(said);
  if (!n) return '“' + said + '” · heard nothing';
  if (n.startsWith('tell ')) {
    const rest = n.slice(5);
    let best = '';
    for (const a of agents()) {
      for (const name of [norm(str(a.label)), norm(str(a.project))]) {
        if (name && rest.startsWith(name) && name.length > best.length &&
            (rest.length === name.length || /[\s,:]/.test(rest[name.length]))) best = name;
      }
    }
    if (best) {
      const text = said.trim().slice(5).trim().slice(best.length).replace(/^[\s,:]+/, '').replace(/^to /i, '');
      return tell(byName(best), text, said, best);
    }
  }
  const m = /^([^,:]{1,60})[,:]\s*(.*)$/.exec(said.trim());
  if (m) {
    const found = byName(norm(m[1]));
    if (found.length) return tell(found, m[2], said, norm(m[1]));
  }
  if (own(WORDS, n)) {
    const a = agents().find((x) => x.state === 'blocked');
    return a ? answer(a, n, said) : '“' + said + '” · nobody is waiting on an answer';
  }
  const first = agents()[0];
  if (first && (first.state === 'idle' || first.state === 'done')) return tell([first], said.trim(), said, '');
  return '“' + said + '” · say which agent: “' + (first ? first.label : 'name') + ', …”';
}

function act(words) {
  const said = words.trim();
  const r = route(said);
  if (typeof r === 'string') toast(r);
  else toast(r.text, r.pane);
}

// Read aloud: new questions, in the phone's own voice.
function question(screen) {
  const lines = (Array.isArray(screen) ? screen : []).map((l) => str(l).replace(/[│┃║╭╮╰╯─━═┌┐└┘❯]/g, ' ')
    .replace(/\s+/g, ' ').trim()).filter((l) => l);
  const q = [...lines].reverse().find((l) => l.includes('?')) || lines[lines.length - 1] || 'a question';
  return q.slice(0, 160);
}

function speak(text) {
  if (!window.speechSynthesis) return;
  const u = new SpeechSynthesisUtterance(text);
  u.lang = navigator.language || 'en-US';
  speechSynthesis.speak(u);
}

function voiceBookkeeping(doc) {
  const list = agents();
  const blocked = new Set(list.filter((a) => a.state === 'blocked').map((a) => a.pane));
  if (S.blocked && S.aloud) {
    for (const a of list) if (blocked.has(a.pane) && !S.blocked.has(a.pane)) speak(a.label + ' needs you: ' + question(a.screen));
  }
  S.blocked = blocked;
  const note = doc.last_note;
  if (note && typeof note === 'object' && note.id !== S.lastNoteId) {
    S.lastNoteId = note.id;
    if (S.voice && typeof note.text === 'string') toast(note.text);
  }
}

$('mic').addEventListener('change', (e) => { S.voice = e.target.checked; store('trovik_mic', S.voice ? '1' : '0'); showVoice(); });
$('say').addEventListener('change', (e) => {
  S.aloud = e.target.checked;
  store('trovik_say', S.aloud ? '1' : '0');
  if (S.aloud) speak('read aloud on');
});
document.addEventListener('pointerdown', () => {
  if (S.aloud && !S.primed && window.speechSynthesis) { S.primed = true; const u = new SpeechSynthesisUtterance(' '); u.volume = 0; speechSynthesis.speak(u); }
}, {capture:true});

(function start() {
  const q = new URLSearchParams(location.search);
  if (q.has('t')) {
    S.token = q.get('t') || '';
    store('trovik_t', S.token);
    history.replaceState(null, '', location.pathname);
  } else S.token = load('trovik_t') || '';
  S.voice = load('trovik_mic') === '1';
  S.aloud = load('trovik_say') === '1';
  $('mic').checked = S.voice;
  $('say').checked = S.aloud;
  $('say').disabled = !window.speechSynthesis;
  showVoice();
  fetchInbox();
  setInterval(fetchInbox, 2000);
})();
