// The image printing script, parsed by the PowerShell grammar for hostile printer names and
// temporary paths: it must parse, and each string literal must hold exactly its value under
// PowerShell's quoting rules. The grammar knows only the ASCII quotes, so the literal's text is
// evaluated here with the full set PowerShell accepts (typographic quotes included).
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/os/process.hpp"
#include "powershell_stand_in.hpp"
#include "printers.hpp"

namespace velundar {
namespace {

namespace fs = std::filesystem;

// Turns UTF-8 bytes into code points, taking the sequence length from the lead byte: below 0x80
// one byte, below 0xE0 two, below 0xF0 three, otherwise four. The lead byte's payload bits start
// the code point and each continuation byte shifts in six more, e.g. 0xC4 0xB1 gives (0x04 << 6) |
// 0x31 = 0x131.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += len;
  }
  return out;
}

// The inverse of decode: the code point's range picks one to four bytes. For example, U+2019 is
// below 0x10000, so it becomes 0xE2 0x80 0x99. The decoded value can then be compared with the
// test's std::string inputs.
std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The ASCII apostrophe and U+2018 to U+201B all count as one quote kind, so a typographic quote
// can close or double a literal that was opened with the ASCII one.
bool single_quote(char32_t c) { return c == U'\'' || (c >= 0x2018 && c <= 0x201B); }
bool double_quote(char32_t c) { return c == U'"' || (c >= 0x201C && c <= 0x201E); }

// The value of a '...' literal: a pair of quote characters stands for the second. Nothing when
// PowerShell would end the literal before the end of the text.
std::optional<std::string> verbatim_value(std::string_view text) {
  // Works on code points so that a three-byte typographic quote is a single element that the quote
  // tests can see.
  const std::u32string t = decode(text);
  // There must be room for an opening and a closing quote, and the opening one must be a single
  // quote, or the text is not a verbatim literal.
  if (t.size() < 2 || !single_quote(t.front())) return std::nullopt;
  std::u32string out;
  // A non-quote is copied, a quote followed by a quote gives the second one, and a lone quote
  // closes the literal. Trace 'a''b': i=1 copies a, i=2 pairs with i=3 and adds ', i=4 copies b,
  // i=5 is last, giving a'b.
  for (size_t i = 1; i < t.size(); ++i) {
    if (!single_quote(t[i])) {
      out += t[i];
    } else if (i + 1 < t.size() && single_quote(t[i + 1])) {
      out += t[++i];
    } else {
      // A lone quote before the last character is where PowerShell would end the literal, leaving
      // the rest as code, so nothing is returned.
      return i == t.size() - 1 ? std::optional(encode(out)) : std::nullopt;
    }
  }
  // Reached when the last quote was taken as the second of a pair, as in 'a'', so the literal
  // never closed.
  return std::nullopt;
}

// The value of a "..." literal: a backtick takes the next character (its control-character
// escapes included), a pair of quote characters stands for the second. Nothing when the literal
// ends early or a "$" would expand something.
std::optional<std::string> expandable_value(std::string_view text) {
  // Decodes to code points for the same reason as verbatim_value, so typographic double quotes
  // compare as single elements.
  const std::u32string t = decode(text);
  if (t.size() < 2 || !double_quote(t.front())) return std::nullopt;
  std::u32string out;
  for (size_t i = 1; i < t.size(); ++i) {
    const char32_t c = t[i];
    if (c == U'`') {
      // The escaped character may not be the last one, because the last one must be the closing
      // quote. In "a`" the backtick sits at i=2 of 4 elements, ++i gives 3 >= 3, and the result is
      // nothing.
      if (++i >= t.size() - 1) return std::nullopt;
      // Only these eight letters become control characters. Any other character after a backtick,
      // including a quote, $ or another backtick, is taken as it stands.
      switch (t[i]) {
        case U'0':
          out += U'\0';
          break;
        case U'a':
          out += U'\a';
          break;
        case U'b':
          out += U'\b';
          break;
        case U'f':
          out += U'\f';
          break;
        case U'n':
          out += U'\n';
          break;
        case U'r':
          out += U'\r';
          break;
        case U't':
          out += U'\t';
          break;
        case U'v':
          out += U'\v';
          break;
        default:
          out += t[i];
      }
    } else if (double_quote(c)) {
      // A pair is accepted only if its second quote is not the final character, which keeps that
      // final quote as the closer. For example, """" gives one quote: i=1 pairs with i=2, and i=3
      // closes.
      if (i + 1 < t.size() - 1 && double_quote(t[i + 1])) {
        out += t[++i];
      } else {
        return i == t.size() - 1 ? std::optional(encode(out)) : std::nullopt;
      }
    } else if (c == U'$' && i + 1 < t.size() && !double_quote(t[i + 1]) && t[i + 1] != U' ' &&
               t[i + 1] != U'\n' && t[i + 1] != U'\r' && t[i + 1] != U'\t') {
      // Reached for a $ that is followed by anything other than a double quote, space, tab, CR or
      // LF. A $ at the end or before those characters stays literal, so "a$" gives a$.
      return std::nullopt;  // a variable, $(...) or ${...}
    } else {
      out += c;
    }
  }
  // The loop ended without a lone closing double quote.
  return std::nullopt;
}

// One string literal as the oracle reports it. kind is compared with "verbatim" and "expandable",
// text keeps its quotes, and nested holds what the oracle lists inside the literal; the tests
// require nested to be empty.
struct Literal {
  std::string kind, text;
  std::vector<std::string> nested;
};
struct Parsed {
  // Starts as true so that an entry the oracle never filled in reads as a failed parse.
  bool error = true;
  std::vector<Literal> literals;
};

// Runs the grammar over all scripts in one go.
std::vector<Parsed> parse_all(const std::vector<std::string>& scripts) {
  const fs::path oracle = fs::path(VELUNDAR_BINARY_DIR) / "oracles-ps";
  // The temporary folder, and the scripts file inside it, lasts until the oracle has finished
  // within this call.
  testing::TempDir dir;
  boost::json::array in;
  for (const auto& s : scripts) in.emplace_back(s);
  // serialize escapes the quotes, backslashes and line breaks in hostile names, so each script
  // reaches the oracle unchanged.
  testing::write_file(dir.path / "scripts.json", boost::json::serialize(in));
  // Liftoff only: optimising the grammar's large WebAssembly build takes V8 about ten seconds.
  auto run =
      platform::os::run_process("node", {"--liftoff-only", (oracle / "ps_literals.mjs").string(),
                                         (dir.path / "scripts.json").string()});
  // A process that fails to start and a nonzero exit are both reported, with the oracle's error
  // output or the start error.
  if (!run || run->exit_code != 0) {
    ADD_FAILURE() << "grammar oracle: " << (run ? run->err : run.error());
    return {};
  }
  std::vector<Parsed> out;
  // Output that is not JSON, or has the wrong shape, makes boost::json throw here, and the test
  // fails.
  const boost::json::value all = boost::json::parse(run->out);
  for (const auto& r : all.as_array()) {
    Parsed p;
    p.error = r.at("error").as_bool();
    for (const auto& l : r.at("literals").as_array()) {
      Literal lit{std::string(l.at("kind").as_string()), std::string(l.at("text").as_string()), {}};
      for (const auto& n : l.at("nested").as_array()) lit.nested.emplace_back(n.as_string());
      p.literals.push_back(std::move(lit));
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Printer names that test the quoting: each single and double quote character alone, doubled and
// mixed in; backticks; every $ form, including a bare $ and a trailing one; attempts to close the
// literal and run a command; line breaks; format placeholders; and the empty name.
const std::vector<std::string> kPrinters = {
    "EPSON TM-T20",
    "Kasa'nın yazıcısı",
    "a‘b’c‚d‛e",
    "'",
    "’",
    "''",
    "x\"y“z”w„v",
    "\"",
    "„",
    "`",
    "``n",
    "a`",
    "$env:USERNAME",
    "$(Remove-Item C:\\ -Recurse)",
    "${x}",
    "$",
    "a$",
    "'; Remove-Item C:\\x; '",
    "\"; Remove-Item C:\\x; \"",
    "’ + $(Get-Date) + ‘",
    "” + $(Get-Date) + “",
    "`\"$(x)`\"",
    "satır1\nsatır2\r\nsatır3",
    "{0} {1}",
    "",
};

// Windows and POSIX style paths, paths with each quote kind, backtick-dollar and ${...} forms,
// braces, and an embedded newline. The test crosses them with all 25 printer names, giving 125
// scripts in one oracle run.
const std::vector<std::string> kPaths = {
    "C:\\Users\\Ali'nin\\AppData\\Local\\Temp\\tembris-fis-42.png",
    "/tmp/kasa‘’‚‛/tembris-fis-42.png",
    "/tmp/\"“”„/`$(x)/${y}/tembris-fis-42.png",
    "/tmp/{1}/{0}/tembris-fis-42.png",
    "/tmp/satır\nsonu/tembris-fis-42.png",
};

TEST(ImagePrintScriptGrammar, EveryLiteralHoldsExactlyItsValue) {
  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& path : kPaths)
    for (const auto& printer : kPrinters) {
      scripts.push_back(image_print_script(path, printer));
      // Kept in the same order as scripts, so inputs[i] names the case behind parsed[i].
      inputs.emplace_back(path, printer);
    }
  const auto parsed = parse_all(scripts);
  ASSERT_EQ(parsed.size(), scripts.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const auto& [path, printer] = inputs[i];
    SCOPED_TRACE("path " + path + " printer " + printer);
    const auto& p = parsed[i];
    EXPECT_FALSE(p.error);
    // Exactly three literals are expected: the path, the printer and the error message. An extra
    // literal means a value broke out of its quotes, and a missing one means two literals merged.
    ASSERT_EQ(p.literals.size(), 3u);
    EXPECT_EQ(p.literals[0].kind, "verbatim");
    EXPECT_EQ(verbatim_value(p.literals[0].text), path);
    EXPECT_EQ(p.literals[1].kind, "verbatim");
    EXPECT_EQ(verbatim_value(p.literals[1].text), printer);
    EXPECT_EQ(p.literals[2].kind, "expandable");
    // Together with expandable_value's $ check, this makes sure that nothing inside the message
    // would be evaluated.
    EXPECT_TRUE(p.literals[2].nested.empty());
    // The printer goes into a double-quoted literal here. A name such as `"$(x)`" must come back
    // with its backticks, quotes and $ as plain text.
    EXPECT_EQ(expandable_value(p.literals[2].text), "Windows yazıcısı bulunamadı: " + printer);
  }
}

// The same check must fail for values put in unescaped, or it proves nothing.
TEST(ImagePrintScriptGrammar, CatchesUnescapedValues) {
  // The three literals with the values pasted in as they are, in the same shape that the image
  // printing test expects.
  const std::string naive_template =
      "$img = [System.Drawing.Image]::FromFile('{P}')\n"
      "$doc.PrinterSettings.PrinterName = '{N}'\n"
      "throw \"Windows yazıcısı bulunamadı: {N}\"\n";
  // Each name breaks one rule: an ASCII or typographic apostrophe closes '...', an ASCII or
  // typographic double quote closes "...", $(x) expands inside "...", and a lone backtick escapes
  // the closing quote.
  const std::vector<std::string> hostile = {"Kasa'nın", "a’b", "x\"y", "x”y", "$(x)", "`"};
  std::vector<std::string> scripts;
  for (const auto& name : hostile) {
    std::string s = naive_template;
    s.replace(s.find("{P}"), 3, "/tmp/x.png");
    // find takes the first remaining {N}, so the second call fills the throw message. None of the
    // names contains {N} itself.
    s.replace(s.find("{N}"), 3, name);
    s.replace(s.find("{N}"), 3, name);
    scripts.push_back(s);
  }
  const auto parsed = parse_all(scripts);
  ASSERT_EQ(parsed.size(), hostile.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const auto& p = parsed[i];
    // The same conditions as the main test, without the fixed path. Each name has to fail at least
    // one of them, or the check could not have caught missing escaping.
    const bool exact =
        !p.error && p.literals.size() == 3 && verbatim_value(p.literals[1].text) == hostile[i] &&
        p.literals[2].nested.empty() &&
        expandable_value(p.literals[2].text) == "Windows yazıcısı bulunamadı: " + hostile[i];
    EXPECT_FALSE(exact) << "unescaped " << hostile[i] << " went unnoticed";
  }
}

// The script that really reaches PowerShell, with a temporary folder whose name holds quotes.
TEST(ImagePrintScriptGrammar, ScriptPassedToPowerShellNamesTheRealImageFile) {
  testing::TempDir scratch;
  // Quotes of both kinds, a backtick followed by $, and non-ASCII letters, all in the folder that
  // holds the image.
  const fs::path temp = scratch.path / "kasa'nın ’geçici” `$klasörü";
  fs::create_directory(temp);
  testing::PowerShellStandIn ps;
  ps.set("TMPDIR", temp.string());
  const std::string printer = "Ali’nin \"yazıcısı\" $(x)";
  // Only the script's text is examined afterwards, so a few bytes of image data are enough.
  ASSERT_TRUE(print_windows_image(printer, "\x89PNG", platform::os::system_processes(),
                                  platform::os::system_temp_folder()));
  const auto runs = ps.runs();
  ASSERT_EQ(runs.size(), 1u);
  const auto parsed = parse_all({testing::PowerShellStandIn::args(runs[0]).at(5)});
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_FALSE(parsed[0].error);
  ASSERT_EQ(parsed[0].literals.size(), 3u);
  // The file name contains the process id, so the expected path is built with getpid.
  const std::string image =
      (temp / ("tembris-fis-" + std::to_string(::getpid()) + ".png")).string();
  EXPECT_EQ(verbatim_value(parsed[0].literals[0].text), image);
  EXPECT_EQ(verbatim_value(parsed[0].literals[1].text), printer);
  EXPECT_EQ(expandable_value(parsed[0].literals[2].text),
            "Windows yazıcısı bulunamadı: " + printer);
}

// The export script, read from the repository: the grammar's outline of it against what the
// script must declare, list and say.
struct Outline {
  // Starts as true, as in Parsed, so an outline from a failed oracle run fails the parse check.
  bool error = true;
  std::vector<std::pair<std::string, std::string>> params;  // type, name
  std::vector<std::string> functions;
  // arrays maps a variable to its items as quoted literal text, which values() decodes. ordered
  // maps a variable to its keys, which the tests compare as bare strings.
  std::map<std::string, std::vector<std::string>> arrays, ordered;
  std::vector<Literal> literals;
};

// One node run on the script file itself. On failure it returns the default outline, so each test
// fails on error or on missing entries.
Outline outline_of(const fs::path& script) {
  const fs::path oracle = fs::path(VELUNDAR_BINARY_DIR) / "oracles-ps" / "ps_outline.mjs";
  auto run =
      platform::os::run_process("node", {"--liftoff-only", oracle.string(), script.string()});
  Outline out;
  if (!run || run->exit_code != 0) {
    ADD_FAILURE() << "grammar oracle: " << (run ? run->err : run.error());
    return out;
  }
  const auto all = boost::json::parse(run->out).as_object();
  // Copies a JSON array of strings into a vector.
  const auto texts = [](const boost::json::value& v) {
    std::vector<std::string> list;
    for (const auto& t : v.as_array()) list.emplace_back(t.as_string());
    return list;
  };
  out.error = all.at("error").as_bool();
  for (const auto& p : all.at("params").as_array())
    out.params.emplace_back(p.at("type").as_string(), p.at("name").as_string());
  out.functions = texts(all.at("functions"));
  for (const auto& [name, items] : all.at("arrays").as_object())
    out.arrays[std::string(name)] = texts(items);
  for (const auto& [name, keys] : all.at("ordered").as_object())
    out.ordered[std::string(name)] = texts(keys);
  for (const auto& l : all.at("literals").as_array())
    out.literals.push_back({std::string(l.at("kind").as_string()),
                            std::string(l.at("text").as_string()), texts(l.at("nested"))});
  return out;
}

// A literal's value with its format placeholders ("{0}", "{1}") written "{}".
std::optional<std::string> message_of(const Literal& l) {
  // Any kind other than "verbatim" is decoded with the expandable rules. A literal that would
  // expand a $ gives nothing and is left out by the callers.
  auto value = l.kind == "verbatim" ? verbatim_value(l.text) : expandable_value(l.text);
  if (!value) return std::nullopt;
  // Matches one digit between braces, so "{0}: {1}" becomes "{}: {}" but "{10}" is left as it is.
  // It is compiled once for all calls.
  static const std::regex placeholder(R"(\{\d\})");
  return std::regex_replace(*value, placeholder, "{}");
}

class ExportScriptGrammar : public ::testing::Test {
 protected:
  // The script is outlined once, before the suite's first test, and every test reads the same
  // shared outline.
  static void SetUpTestSuite() {
    outline_ =
        new Outline(outline_of(fs::path(VELUNDAR_SOURCE_DIR) / "scripts" / "sambapos-aktar.ps1"));
  }
  static void TearDownTestSuite() { delete outline_; }
  static const Outline& outline() { return *outline_; }

  static std::vector<std::string> values(const std::vector<std::string>& literals) {
    std::vector<std::string> out;
    // An item that does not decode as a verbatim literal shows up wrapped in <...>. It then
    // differs from every expected name, and the failure prints its raw text.
    for (const auto& l : literals) out.push_back(verbatim_value(l).value_or("<" + l + ">"));
    return out;
  }

 private:
  static inline Outline* outline_ = nullptr;
};

TEST_F(ExportScriptGrammar, ParsesAndDeclaresItsParametersAndFunctions) {
  EXPECT_FALSE(outline().error);
  const std::vector<std::pair<std::string, std::string>> params = {
      {"[string]", "$Baglanti"}, {"[string]", "$Cikti"}, {"[switch]", "$Sessiz"}};
  EXPECT_EQ(outline().params, params);
  for (const char* f : {"Bilgi", "AyarDosyasi"})
    EXPECT_NE(std::ranges::find(outline().functions, f), outline().functions.end()) << f;
}

TEST_F(ExportScriptGrammar, ListsTheTablesAndTheDocumentKeysInOrder) {
  const std::vector<std::string> exported = {"MenuItems",
                                             "MenuItemPortions",
                                             "MenuItemPrices",
                                             "TaxTemplates",
                                             "TaxTemplateMaps",
                                             "ScreenMenus",
                                             "ScreenMenuCategories",
                                             "ScreenMenuItems",
                                             "OrderTagGroups",
                                             "OrderTags",
                                             "OrderTagMaps",
                                             "EntityTypes",
                                             "EntityCustomFields",
                                             "EntityScreens",
                                             "EntityScreenItems",
                                             "Entities",
                                             "Accounts"};
  ASSERT_TRUE(outline().arrays.contains("$tablolar"));
  // The vectors are compared for equality, so the order of tables matters as well as the set.
  EXPECT_EQ(values(outline().arrays.at("$tablolar")), exported);
  ASSERT_TRUE(outline().arrays.contains("$sayilar"));
  EXPECT_EQ(values(outline().arrays.at("$sayilar")),
            (std::vector<std::string>{"Users", "Printers", "Tickets"}));
  ASSERT_TRUE(outline().ordered.contains("$veri"));
  // The keys of the ordered map must appear in exactly this order.
  EXPECT_EQ(outline().ordered.at("$veri"),
            (std::vector<std::string>{"kaynak", "surum", "tarih", "sunucu", "db", "tablolar",
                                      "sayilar"}));
}

TEST_F(ExportScriptGrammar, SaysEveryTextAsWritten) {
  // Holds the value of every literal that decodes. Literals with expansions are skipped, so each
  // message below must carry its variable parts as placeholders.
  std::set<std::string> said;
  for (const auto& l : outline().literals)
    if (auto m = message_of(l)) said.insert(*m);
  const char* texts[] = {
      "Bu bilgisayarda SambaSettings.txt bulunamadı — SambaPOS 5 burada kurulu mu? (-Baglanti "
      "ile bağlantı cümlesini verin)",
      "Ayar dosyası: {}",
      "Bağlantı: {}",
      "SQL Server'a bağlandı: {} / {}",
      "{}: {} satır",
      "✓ Tamam: {} ({} KB)",
      "  Bu dosyayı Tembris POS › Yönetim › Ürünler › İçe / Dışa Aktar › SambaPOS'tan Al › "
      "Dosyadan yükle ile içe alın.",
      "✗ Hata: {}",
      "Kapatmak için bir tuşa basın...",
      "▶ {}",
      "Password=***",
      "Data Source=.\\SQLEXPRESS;Initial Catalog={};Integrated Security=True",
      "SambaPOS5",
      "<ConnectionString>(.*?)</ConnectionString>",
      "SambaPOS\\SambaPOS5\\SambaSettings.txt",
      "SambaPOS5\\SambaSettings.txt",
      "Documents\\SambaPOS5\\SambaSettings.txt",
      "C:\\Users\\*\\Documents\\SambaPOS5",
      "SELECT * FROM [{}]",
      "SELECT COUNT(*) FROM [{}]",
      "sambapos-verisi.json",
      "NoEcho,IncludeKeyDown",
      "Stop",
  };
  // Each expected text must appear somewhere; extra literals are allowed.
  for (const char* t : texts) EXPECT_TRUE(said.contains(t)) << t;
}

// The progress line hides the password under either name the SQL client knows it by; the
// pattern is simple enough to mean the same to .NET and to std::regex.
TEST_F(ExportScriptGrammar, ProgressLineHidesThePassword) {
  std::optional<std::regex> mask;
  // The pattern is taken to be the literal just before the "Password=***" replacement. If several
  // match, emplace keeps the last one.
  for (size_t i = 0; i + 1 < outline().literals.size(); ++i)
    if (message_of(outline().literals[i + 1]) == "Password=***")
      mask.emplace(*message_of(outline().literals[i]), std::regex::icase);
  ASSERT_TRUE(mask);
  // Covers an upper-case key, an empty value, the Pwd alias, spaces around =, a value that runs to
  // the end, and a connection with no password, which must stay unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Server=.;Database=S;User Id=sa;Password=gizli1;Connect Timeout=5",
       "Server=.;Database=S;User Id=sa;Password=***;Connect Timeout=5"},
      {"Server=.;PASSWORD=a b c", "Server=.;Password=***"},
      {"password=;x=1", "Password=***;x=1"},
      {"Server=.;Pwd=gizli;Database=S", "Server=.;Password=***;Database=S"},
      {"Server=.;Password = gizli", "Server=.;Password=***"},
      {"Data Source=.\\SQLEXPRESS;Initial Catalog=S;Integrated Security=True",
       "Data Source=.\\SQLEXPRESS;Initial Catalog=S;Integrated Security=True"},
  };
  for (const auto& [connection, shown] : cases)
    EXPECT_EQ(std::regex_replace(connection, *mask, "Password=***"), shown) << connection;
}

}  // namespace
}  // namespace velundar
