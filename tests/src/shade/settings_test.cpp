/*
 * Tests the shade and voice settings files under SettingsEnv. A missing or broken document gives
 * defaults and creates nothing. A bad key falls back to its own default and leaves the other keys
 * alone. Saves write compact JSON with sorted keys and mode 0600. write_json_atomic is tested for
 * failed writes, leftover temporary files and concurrent saves, none of which may ever leave a
 * partial file.
 */
#include "src/shade/settings.h"

#include "core/base/base64.h"
#include "src/shade/settings_file.h"
#include "tests/src/shade/settings_env.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>

namespace trovik {
namespace {

namespace fs = std::filesystem;
using testing::SettingsEnv;

// 32 lowercase hex characters are 16 bytes without dashes. Index 12 is the first digit of the
// third group, and index 16 the first of the fourth.
bool is_token(const std::string& t) {
  if (t.size() != 32) return false;
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Version 4, RFC 4122 variant.
  return t[12] == '4' && std::string_view("89ab").find(t[16]) != std::string_view::npos;
}

// 32 bytes are 256 bits, which take 43 base64 characters without padding. n lets cases build 31-
// or 33-byte keys.
std::string key43(std::uint8_t fill, std::size_t n = 32) {
  return base64url_encode(std::vector<std::uint8_t>(n, fill));
}

void expect_defaults(const ShadeSettings& s, const std::string& what) {
  EXPECT_EQ(s.skin, "classic") << what;
  // The token is random, so only its form is checked.
  EXPECT_TRUE(is_token(s.token)) << what << ": " << s.token;
  EXPECT_EQ(s.link_url, "") << what;
  EXPECT_FALSE(s.link_pair) << what;
  EXPECT_EQ(s.zoom, 1.0f) << what;
  EXPECT_FALSE(s.phone) << what;
  EXPECT_FALSE(s.menu) << what;
}

TEST(Token, RandomVersion4InLowerHex) {
  const std::string a = new_token();
  const std::string b = new_token();
  EXPECT_TRUE(is_token(a)) << a;
  EXPECT_TRUE(is_token(b)) << b;
  EXPECT_NE(a, b);
}

using ShadeFile = SettingsEnv;

TEST_F(ShadeFile, MissingFileGivesDefaultsAndCreatesNothing) {
  expect_defaults(read_shade_settings(), "missing");
  EXPECT_FALSE(fs::exists(root_ / "config"));
  // Nothing is stored when the file is missing, so each read makes a new token.
  EXPECT_NE(read_shade_settings().token, read_shade_settings().token);
}

TEST_F(ShadeFile, BrokenDocumentsGiveDefaults) {
  const std::string texts[] = {
      "[]", "null", "{", "", "   ", "42", "\"text\"", "{} {}", "{\"skin\":\"ice\"} x",
      // Not valid UTF-8, even inside an otherwise good document.
      "{\"skin\":\"ice\xff\"}", "{\"skin\":\"ice\"}\xff",
      // Nested past the depth limit.
      std::string(100000, '['),
  };
  for (const std::string& text : texts) {
    write_config_file("shade.json", text);
    // The same file is overwritten for each text. substr keeps the 100000-character case's message
    // short.
    expect_defaults(read_shade_settings(), text.substr(0, 20));
  }
}

TEST_F(ShadeFile, HugeFilesAndOddFilesGiveDefaults) {
  // A valid document past the size limit is not read.
  write_config_file("shade.json", "{\"skin\":\"ice\",\"pad\":\"" + std::string(kMaxSettingsBytes, 'p') + "\"}");
  expect_defaults(read_shade_settings(), "huge");

  // A folder, and a FIFO that nobody writes (must not hang).
  fs::remove(config() / "shade.json");
  fs::create_directory(config() / "shade.json");
  expect_defaults(read_shade_settings(), "folder");
  fs::remove(config() / "shade.json");
  ASSERT_EQ(::mkfifo((config() / "shade.json").c_str(), 0600), 0);
  expect_defaults(read_shade_settings(), "fifo");
}

TEST_F(ShadeFile, EachKeyByItself) {
  struct Case {
    std::string json;
    std::function<void(const ShadeSettings&)> check;
  };
  const std::string key = key43(7);
  // 11-character tokens are replaced and 12 kept, even when not hex. Four € signs are 4 characters
  // but 12 bytes and are kept, so the length is counted in bytes. Zoom must be a number from 0.75
  // to 3 inclusive, otherwise 1.0. menu is true only for the exact string "system", and phone only
  // for a boolean. Strings keep their spaces.
  const Case cases[] = {
      {R"({"token":"12345678901"})", [](const ShadeSettings& s) { EXPECT_TRUE(is_token(s.token)); }},
      {R"({"token":"123456789012"})", [](const ShadeSettings& s) { EXPECT_EQ(s.token, "123456789012"); }},
      {"{\"token\":\"\u20ac\u20ac\u20ac\u20ac\"}", [](const ShadeSettings& s) { EXPECT_EQ(s.token, "\u20ac\u20ac\u20ac\u20ac"); }},
      {R"({"token":123456789012345})", [](const ShadeSettings& s) { EXPECT_TRUE(is_token(s.token)); }},
      {R"({"zoom":0.74})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 1.0f); }},
      {R"({"zoom":0.75})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 0.75f); }},
      {R"({"zoom":3})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 3.0f); }},
      {R"({"zoom":3.01})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 1.0f); }},
      {R"({"zoom":"2"})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 1.0f); }},
      {R"({"zoom":2})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 2.0f); }},
      {R"({"zoom":1.1})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 1.1f); }},
      {R"({"zoom":1e300})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 1.0f); }},
      {R"({"zoom":-2})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 1.0f); }},
      {R"({"zoom":null})", [](const ShadeSettings& s) { EXPECT_EQ(s.zoom, 1.0f); }},
      {R"({"skin":""})", [](const ShadeSettings& s) { EXPECT_EQ(s.skin, ""); }},
      {R"({"skin":5})", [](const ShadeSettings& s) { EXPECT_EQ(s.skin, "classic"); }},
      {R"({"skin":"wsz:My Skin.wsz"})", [](const ShadeSettings& s) { EXPECT_EQ(s.skin, "wsz:My Skin.wsz"); }},
      {R"({"menu":"system"})", [](const ShadeSettings& s) { EXPECT_TRUE(s.menu); }},
      {R"({"menu":"System"})", [](const ShadeSettings& s) { EXPECT_FALSE(s.menu); }},
      {R"({"menu":"skinned"})", [](const ShadeSettings& s) { EXPECT_FALSE(s.menu); }},
      {R"({"menu":true})", [](const ShadeSettings& s) { EXPECT_FALSE(s.menu); }},
      {R"({"phone":true})", [](const ShadeSettings& s) { EXPECT_TRUE(s.phone); }},
      {R"({"phone":1})", [](const ShadeSettings& s) { EXPECT_FALSE(s.phone); }},
      {R"({"link_url":" https://r.example/ "})",
       [](const ShadeSettings& s) { EXPECT_EQ(s.link_url, " https://r.example/ "); }},
      {R"({"link_url":false})", [](const ShadeSettings& s) { EXPECT_EQ(s.link_url, ""); }},
      {R"({"link_pair":{"pair":"p1","key":")" + key + R"("}})",
       [](const ShadeSettings& s) {
         ASSERT_TRUE(s.link_pair);
         EXPECT_EQ(s.link_pair->pair, "p1");
         EXPECT_EQ(s.link_pair->key[0], 7);
         EXPECT_EQ(s.link_pair->key[31], 7);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    write_config_file("shade.json", c.json);
    c.check(read_shade_settings());
  }
}

TEST_F(ShadeFile, ABadLinkPairIsDroppedAndTheRestKept) {
  // Rejected pairs: keys of 31 or 33 bytes, a trailing "=", a "+" from the standard alphabet, a
  // missing or non-string pair, a missing key, a string, and null. Only link_pair is lost.
  const std::string bad_pairs[] = {
      R"({"pair":"p1","key":")" + key43(1, 31) + "\"}",
      R"({"pair":"p1","key":")" + key43(1, 33) + "\"}",
      R"({"pair":"p1","key":")" + key43(1) + "=\"}",
      R"({"pair":"p1","key":")" + base64url_encode(std::vector<std::uint8_t>(32, 0xff)).replace(0, 1, "+") + "\"}",
      R"({"key":")" + key43(1) + "\"}",
      R"({"pair":5,"key":")" + key43(1) + "\"}",
      R"({"pair":"p1"})",
      R"("p1")",
      "null",
  };
  for (const std::string& pair : bad_pairs) {
    SCOPED_TRACE(pair);
    write_config_file("shade.json", R"({"link_url":"https://r","token":"abcdefabcdefabcdef","zoom":2,"link_pair":)" +
                                        pair + "}");
    const ShadeSettings s = read_shade_settings();
    EXPECT_FALSE(s.link_pair);
    EXPECT_EQ(s.link_url, "https://r");
    EXPECT_EQ(s.token, "abcdefabcdefabcdef");
    EXPECT_EQ(s.zoom, 2.0f);
  }
}

TEST_F(ShadeFile, SavingAfterAFreshStartWritesOneCompactLine) {
  const ShadeSettings s = read_shade_settings();
  ASSERT_TRUE(save_shade_settings(s));
  // Compact with sorted keys. A missing pair is written as null, false menu as "skinned", and zoom
  // keeps ".0".
  EXPECT_EQ(read_all(config() / "shade.json"),
            R"({"link_pair":null,"link_url":"","menu":"skinned","phone":false,"skin":"classic","token":")" + s.token +
                R"(","zoom":1.0})");
  // The token made at start is the one read back.
  EXPECT_EQ(read_shade_settings().token, s.token);
}

TEST_F(ShadeFile, AStoredMenuStyleSurvivesASave) {
  for (const std::string menu : {"system", "skinned"}) {
    SCOPED_TRACE(menu);
    write_config_file("shade.json", R"({"menu":")" + menu + R"(","token":"abcdefabcdefabcdef"})");
    ASSERT_TRUE(save_shade_settings(read_shade_settings()));
    // Read, saved, then parsed back, so the test checks the stored string rather than only the
    // boolean.
    const auto doc = parse_json(read_all(config() / "shade.json"));
    ASSERT_TRUE(doc);
    const std::string* stored = json_string(*doc, "menu");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, menu);
  }
}

TEST_F(ShadeFile, SavesEveryFieldAndReadsItBack) {
  ShadeSettings s;
  s.skin = "wsz:b.wsz";
  s.token = "tok-tok-tok-tok";
  s.link_url = "https://relay.example";
  LinkPair pair{"pair-1", {}};
  // The cast wraps at 256: bytes run 250 to 255, then 0 to 25.
  for (std::size_t i = 0; i < pair.key.size(); ++i) pair.key[i] = static_cast<std::uint8_t>(250 + i);
  s.link_pair = pair;
  s.zoom = 0.9f;
  s.phone = true;
  s.menu = true;
  ASSERT_TRUE(save_shade_settings(s));
  // 0.9f widened to double prints as 0.8999999761581421, yet it narrows back to exactly 0.9f when
  // read.
  EXPECT_EQ(read_all(config() / "shade.json"),
            R"({"link_pair":{"key":")" + base64url_encode(pair.key) +
                R"(","pair":"pair-1"},"link_url":"https://relay.example","menu":"system","phone":true,)"
                R"("skin":"wsz:b.wsz","token":"tok-tok-tok-tok","zoom":0.8999999761581421})");
  const ShadeSettings back = read_shade_settings();
  EXPECT_EQ(back.skin, s.skin);
  EXPECT_EQ(back.token, s.token);
  EXPECT_EQ(back.link_url, s.link_url);
  EXPECT_EQ(back.link_pair, s.link_pair);
  EXPECT_EQ(back.zoom, 0.9f);
  EXPECT_TRUE(back.phone);
  EXPECT_TRUE(back.menu);
}

TEST(ShadeJson, ZoomIsWidenedAndWrittenShortest) {
  struct Case {
    float zoom;
    std::string text;
  };
  // The float is widened to double and written in shortest round-trip form, with ".0" on whole
  // numbers. NaN and infinity become null, which a read turns back into 1.0.
  const Case cases[] = {
      {1.0f, "1.0"},
      {1.25f, "1.25"},
      {0.9f, "0.8999999761581421"},
      {3.0f, "3.0"},
      {std::nanf(""), "null"},
      {INFINITY, "null"},
  };
  for (const Case& c : cases) {
    ShadeSettings s;
    s.zoom = c.zoom;
    EXPECT_EQ(dump_json(shade_settings_json(s)["zoom"]), c.text) << c.text;
  }
}

using VoiceFile = SettingsEnv;

TEST_F(VoiceFile, ReadsEachKeyByItself) {
  // The default model lies under XDG_DATA_HOME as set by the fixture.
  const fs::path model_default = root_ / "data" / "trovik" / "models" / "ggml-base.en.bin";
  struct Case {
    const char* json;
    bool talk;
    fs::path model;
    bool aloud;
  };
  // talk defaults to true and aloud to false, and each must be a boolean to count. A blank or
  // non-string model gives the default, while a model with surrounding spaces is kept verbatim.
  const Case cases[] = {
      {nullptr, true, model_default, false},
      {"[]", true, model_default, false},
      {R"({"model":"   "})", true, model_default, false},
      {R"({"model":""})", true, model_default, false},
      {R"({"model":5})", true, model_default, false},
      {R"({"model":" /m/x.bin "})", true, " /m/x.bin ", false},
      {R"({"talk":"no"})", true, model_default, false},
      {R"({"talk":false,"aloud":true})", false, model_default, true},
      {R"({"aloud":"yes"})", true, model_default, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "missing");
    std::error_code ec;
    // Removed on every pass so the first case really reads a missing file. The error_code covers
    // the file not existing yet.
    fs::remove(config() / "voice.json", ec);
    if (c.json) write_config_file("voice.json", c.json);
    const VoiceSettings v = read_voice_settings();
    EXPECT_EQ(v.talk, c.talk);
    EXPECT_EQ(v.model, c.model);
    EXPECT_EQ(v.aloud, c.aloud);
  }
}

TEST_F(VoiceFile, SavesCompactWithSortedKeys) {
  VoiceSettings v;
  v.talk = false;
  v.aloud = true;
  v.model = "/models/a\xff.bin";
  ASSERT_TRUE(save_voice_settings(v));
  // The invalid byte \xff is written as U+FFFD, bytes EF BF BD, so the file stays valid UTF-8.
  EXPECT_EQ(read_all(config() / "voice.json"), "{\"aloud\":true,\"model\":\"/models/a\xef\xbf\xbd.bin\",\"talk\":false}");
  EXPECT_EQ(mode_of(config() / "voice.json"), 0600u);
}

using SettingsWrite = SettingsEnv;

// Writes a long text with the process's file-size limit at 8 bytes.
bool write_with_size_limit(const fs::path& target) {
  // Without ignoring SIGXFSZ, going over the limit would kill the process instead of making the
  // write return an error. The text is 4098 bytes against an 8-byte limit.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{8, 8};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return write_json_atomic(target, std::string(4096, ' ') + "{}").has_value();
}

TEST_F(SettingsWrite, CreatesMissingFoldersPrivately) {
  ASSERT_TRUE(save_shade_settings(ShadeSettings{}));
  EXPECT_TRUE(fs::is_regular_file(config() / "shade.json"));
  EXPECT_EQ(mode_of(config() / "shade.json"), 0600u);
  // Folders made by the save get 0700 and the file 0600. The listing shows no temporary file is
  // left.
  EXPECT_EQ(mode_of(config()), 0700u);
  EXPECT_EQ(mode_of(root_ / "config"), 0700u);
  EXPECT_EQ(names_in(config()), std::vector<std::string>{"shade.json"});
}

TEST_F(SettingsWrite, LeavesExistingFoldersAlone) {
  fs::create_directories(config());
  fs::permissions(root_ / "config", fs::perms(0755));
  fs::permissions(config(), fs::perms(0750));
  ASSERT_TRUE(save_shade_settings(ShadeSettings{}));
  // Existing folders keep their modes. Only the written file is set to 0600.
  EXPECT_EQ(mode_of(root_ / "config"), 0755u);
  EXPECT_EQ(mode_of(config()), 0750u);
  EXPECT_EQ(mode_of(config() / "shade.json"), 0600u);
}

TEST_F(SettingsWrite, ReplacesAWorldReadableFileWithAPrivateOne) {
  write_config_file("shade.json", "{}");
  fs::permissions(config() / "shade.json", fs::perms(0644));
  ASSERT_TRUE(write_json_atomic(config() / "shade.json", "{\"skin\":\"ice\"}"));
  EXPECT_EQ(read_all(config() / "shade.json"), "{\"skin\":\"ice\"}");
  // The old 0644 file is replaced by one with mode 0600, not rewritten in place.
  EXPECT_EQ(mode_of(config() / "shade.json"), 0600u);
}

TEST_F(SettingsWrite, AFailedWriteLeavesThePreviousFileWhole) {
  const fs::path target = config() / "shade.json";
  write_config_file("shade.json", "{\"skin\":\"ice\"}");
  // The file-size limit makes the write itself fail part-way; run in a child
  // so that the limit stays there.
  EXPECT_EXIT(std::_Exit(write_with_size_limit(target) ? 1 : 0), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_all(target), "{\"skin\":\"ice\"}");
  EXPECT_EQ(names_in(config()), std::vector<std::string>{"shade.json"});

  // A folder in the target's place cannot be replaced: an error, nothing left behind.
  fs::create_directories(config() / "voice.json" / "x");
  // The folder has a child, so it cannot be replaced. The error must name the file, and the
  // listing shows nothing added.
  auto result = write_json_atomic(config() / "voice.json", "{}");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("voice.json"), std::string::npos) << result.error();
  EXPECT_EQ(names_in(config()), (std::vector<std::string>{"shade.json", "voice.json"}));

  // A file where a folder should be.
  std::ofstream(root_ / "file") << "x";
  // A regular file stands where a parent folder is needed, so folder creation fails.
  EXPECT_FALSE(write_json_atomic(root_ / "file" / "trovik" / "shade.json", "{}"));
}

TEST_F(SettingsWrite, TheNextSaveClearsWhatKilledSavesLeft) {
  // A save killed between making its temporary file and the rename leaves
  // that file behind; the next save of the same file removes it.
  write_config_file("shade.json", "{}");
  for (const char* name : {"shade.json.tmp.a1B2c3", "shade.json.tmp.zzzzzz", "voice.json.tmp.q1w2e3",
                           "shade.json.tmp.longer-name", "notes.txt"}) {
    write_config_file(name, "{\"partial\":");
  }
  // Saving shade removes shade.json.tmp.* leftovers with six-character suffixes only. longer-name,
  // notes.txt and voice's leftover stay until a voice save. "classic" shows the partial text was
  // not adopted.
  ASSERT_TRUE(save_shade_settings(ShadeSettings{}));
  EXPECT_EQ(names_in(config()), (std::vector<std::string>{"notes.txt", "shade.json", "shade.json.tmp.longer-name",
                                                          "voice.json.tmp.q1w2e3"}));
  EXPECT_EQ(read_shade_settings().skin, "classic");
  ASSERT_TRUE(save_voice_settings(VoiceSettings{}));
  EXPECT_EQ(names_in(config()),
            (std::vector<std::string>{"notes.txt", "shade.json", "shade.json.tmp.longer-name", "voice.json"}));
}

TEST_F(SettingsWrite, ConcurrentSavesNeverLeaveAPartialFile) {
  const fs::path target = config() / "shade.json";
  // 4 writers save 150 times each. Skins of 104, 3104, 6104 and 9104 characters make any mix of
  // two writes detectable.
  constexpr int kWriters = 4;
  constexpr int kSaves = 150;
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> bad_reads{0};
  std::atomic<int> good_reads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      ShadeSettings s;
      // Different lengths, so that a mix of two saves would show.
      s.skin = "wsz:" + std::string(static_cast<std::size_t>(100 + w * 3000), static_cast<char>('a' + w));
      for (int i = 0; i < kSaves; ++i) {
        s.zoom = 1.0f + static_cast<float>(i % 8) * 0.25f;
        EXPECT_TRUE(save_shade_settings(s));
      }
      // Decremented only after a writer's last save, so the reader keeps checking while any writer
      // runs.
      --writers_left;
    });
  }
  threads.emplace_back([&] {
    while (writers_left.load() > 0) {
      // The file does not exist until the first save lands. A good read is an object with all 7
      // keys.
      if (!fs::exists(target)) continue;
      const std::string text = read_all(target);
      const auto doc = parse_json(text);
      if (doc && doc->is_object() && doc->size() == 7) {
        ++good_reads;
      } else {
        ++bad_reads;
      }
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_GT(good_reads.load(), 0);
  // No temporary file outlives the saves.
  EXPECT_EQ(names_in(config()), std::vector<std::string>{"shade.json"});
  const ShadeSettings last = read_shade_settings();
  EXPECT_EQ(last.skin.rfind("wsz:", 0), 0u);
}

}  // namespace
}  // namespace trovik
