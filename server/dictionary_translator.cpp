// The dictionary engine: which dictionaries serve which direction, the entry formats they come in,
// reverse indexes for dictionaries that exist one way only, the analysers that give a word's
// dictionary form, and the gloss itself.
#include "server/dictionary_translator.h"

#include <hunspell/hunspell.hxx>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "server/apertium_translator.h"
#include "server/dictd.h"

namespace quill::server {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kEnglish = 1, kRussian = 2, kGerman = 4, kFrench = 8, kItalian = 16,
                   kSpanish = 32;
constexpr std::size_t kMaxPhraseWords = 4;
constexpr std::size_t kMaxCachedWords = 50000;  // per direction; the cache restarts when full

enum class Format {
    kMueller,   // "house\n   1. _n. [haʊs]\n      1) дом; жилище; здание ..."
    kFreeDict,  // "Haus /hˈaʊs/ <neut, n, sg>\nhouse <n>\n      \"ein Haus bauen\"  - ..."
    kDing,      // "Haus\n {n}\n   house; building\n" (headword, its marks, then the senses)
};

// What is installed where, in the order a direction consults them. A dictionary that exists one
// way only also serves the other way through an index built from it at start.
struct Source {
    const char* file;
    unsigned from, to;
    Format format;
};
const Source kSources[] = {
    {"german-english", kGerman, kEnglish, Format::kDing},
    {"freedict-deu-eng", kGerman, kEnglish, Format::kFreeDict},
    {"english-german", kEnglish, kGerman, Format::kDing},
    {"freedict-eng-deu", kEnglish, kGerman, Format::kFreeDict},
    {"mueller7", kEnglish, kRussian, Format::kMueller},
    {"freedict-eng-rus", kEnglish, kRussian, Format::kFreeDict},
    {"freedict-deu-rus", kGerman, kRussian, Format::kFreeDict},
    {"freedict-fra-rus", kFrench, kRussian, Format::kFreeDict},
    {"freedict-ita-rus", kItalian, kRussian, Format::kFreeDict},
    {"freedict-deu-fra", kGerman, kFrench, Format::kFreeDict},
    {"freedict-fra-deu", kFrench, kGerman, Format::kFreeDict},
    {"freedict-deu-spa", kGerman, kSpanish, Format::kFreeDict},
    {"freedict-spa-deu", kSpanish, kGerman, Format::kFreeDict},
};

// The analysers' data: the rule-based engine's morphological analysers, and hunspell for German.
struct AnalyserData {
    unsigned language;
    const char* automorf;  // under the Apertium data folder
};
const AnalyserData kAnalysers[] = {
    {kRussian, "apertium-rus-ukr/rus-ukr.automorf.bin"},
    {kEnglish, "apertium-eng-spa/eng-spa.automorf.bin"},
    {kFrench, "apertium-fr-es/fr-es.automorf.bin"},
    {kItalian, "apertium-spa-ita/ita-spa.automorf.bin"},
    {kSpanish, "apertium-eng-spa/spa-eng.automorf.bin"},
};

// Articles, which a gloss into Russian (a language without them) leaves out.
const std::unordered_set<std::string> kArticles[] = {
    {"a", "an", "the"},
    {"der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "einer", "eines"},
    {"le", "la", "les", "l", "un", "une"},
    {"il", "lo", "la", "i", "gli", "le", "l", "un", "uno", "una"},
    {"el", "la", "los", "las", "un", "una"},
};
const std::unordered_set<std::string>* ArticlesOf(unsigned language) {
    switch (language) {
    case kEnglish: return &kArticles[0];
    case kGerman: return &kArticles[1];
    case kFrench: return &kArticles[2];
    case kItalian: return &kArticles[3];
    case kSpanish: return &kArticles[4];
    default: return nullptr;
    }
}

void Log(const std::string& line) {
    std::cerr << ("quillon-server: dictionary: " + line + "\n") << std::flush;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool HasCyrillic(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(s[i]);
        if (a == 0xD0 || a == 0xD1) return true;  // U+0400..U+047F
    }
    return false;
}

bool HasLatin(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// Whether a token is a sense number: "1.", "2)", "а)", "_II".
bool IsNumbering(std::string_view token) {
    if (token.size() >= 2 && (token.back() == '.' || token.back() == ')')) {
        std::string_view body = token.substr(0, token.size() - 1);
        if (std::all_of(body.begin(), body.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            return true;
        }
        // One letter before ")": a sub-sense.
        if (token.back() == ')' && (body.size() == 1 || (body.size() == 2 && HasCyrillic(body)))) {
            return true;
        }
    }
    return false;
}

// A sense line without its marks: pronunciation and labels in brackets, part-of-speech marks in
// angle or curly brackets, remarks in parentheses, "_n."-style labels and sense numbers.
// *numbered tells whether the line started a numbered sense.
std::string CleanSense(std::string_view line, bool* numbered = nullptr) {
    std::string out;
    int depth = 0;
    for (char c : line) {
        if (c == '[' || c == '(' || c == '{' || c == '<') {
            ++depth;
        } else if ((c == ']' || c == ')' || c == '}' || c == '>') && depth > 0) {
            // A part-of-speech mark ends its alternative even where the comma is missing
            // ("for example <adv>e.g.").
            if (--depth == 0 && c == '>') out += ", ";
        } else if (depth == 0) {
            out += c;
        }
    }
    // Word by word: labels and numbers go.
    std::string clean;
    bool first = true;
    if (numbered) *numbered = false;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t start = out.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        std::size_t end = out.find_first_of(" \t", start);
        if (end == std::string::npos) end = out.size();
        std::string_view token(out.data() + start, end - start);
        at = end;
        bool label = token[0] == '_';
        bool number = IsNumbering(token);
        if (number && first && numbered) *numbered = true;
        first = false;
        if (label || number) {
            // A label's trailing ";" or "," still separates senses.
            if (label && (token.back() == ';' || token.back() == ',')) clean += token.back();
            continue;
        }
        if (!clean.empty()) clean += ' ';
        clean += token;
    }
    return clean;
}

// Splits a sense into its alternatives ("дом; жилище, здание" -> three).
std::vector<std::string> Alternatives(std::string_view sense, const char* separators) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= sense.size()) {
        std::size_t end = sense.find_first_of(separators, start);
        if (end == std::string_view::npos) end = sense.size();
        std::string_view piece = Trim(sense.substr(start, end - start));
        while (!piece.empty() && (piece.back() == '.' || piece.back() == ':')) piece.remove_suffix(1);
        piece = Trim(piece);
        if (!piece.empty()) out.emplace_back(piece);
        start = end + 1;
    }
    return out;
}

// Function words' senses in Mueller describe a use rather than translate ("would":
// "вспомогательный глагол; служит для образования…", "of": "указывает на принадлежность").
bool IsGrammarNote(std::string_view piece) {
    static const std::string_view kMarks[] = {
        "глагол", "указывает", "служит", "передаётся", "употребл", "употр ", "артикль",
        "образования", "в значении", "выражающ", "из которого"};
    return std::any_of(std::begin(kMarks), std::end(kMarks),
                       [&](std::string_view m) { return piece.find(m) != std::string_view::npos; });
}

// The translations of each sense in a run of text (lines joined, as Mueller wraps them): the
// alternatives before the first one in Latin script, which begins the sense's examples.
void ForEachSensePiece(std::string_view text, const std::function<void(const std::string&, int)>& f) {
    std::string stripped;
    int depth = 0;
    for (char c : text) {
        if (c == '[' || c == '(' || c == '{' || c == '<') {
            ++depth;
        } else if ((c == ']' || c == ')' || c == '}' || c == '>') && depth > 0) {
            --depth;
        } else if (depth == 0) {
            stripped += c == '\n' || c == '\t' ? ' ' : c;
        }
    }
    std::string piece;
    int place = 0;
    bool examples = false;
    auto close = [&] {
        std::string_view p = Trim(piece);
        while (!p.empty() && (p.back() == '.' || p.back() == ':')) p.remove_suffix(1);
        if (!p.empty() && !examples) {
            if (HasLatin(p)) {
                examples = true;
            } else if (HasCyrillic(p) && !IsGrammarNote(p)) {
                f(std::string(p), place++);
            }
        }
        piece.clear();
    };
    std::size_t at = 0;
    while (at < stripped.size()) {
        std::size_t start = stripped.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        std::size_t end = std::min(stripped.find(' ', start), stripped.size());
        std::string_view token(stripped.data() + start, end - start);
        at = end;
        const bool separator = token.back() == ';' || token.back() == ',';
        if (token == "=") break;  // "= balmy 1) и 4)": a pointer to another entry's senses
        // Sense numbers, and homonym numbers ("_I", "_II"), start a sense.
        if (IsNumbering(token) || token.find_first_not_of("_IV") == std::string_view::npos) {
            close();
            place = 0;
            examples = false;
            continue;
        }
        if (token[0] == '_') {  // a label ("_v.", "_разг."), inside a piece or before it
            if (separator) close();
            continue;
        }
        if (!piece.empty()) piece += ' ';
        piece += separator ? token.substr(0, token.size() - 1) : token;
        if (separator) close();
    }
    close();
}

struct Entry {
    std::string headword;  // as written, without its marks
    std::string first;     // the first alternative of the first sense
    int examples = 0;      // usage examples: a sign of the sense people mean
    int senses = 0;        // lines of senses and definitions: a sign of a common word
    int alternatives = 0;  // in the first sense; a long list is a specialist's term
    bool affix = false;    // "Groß…", "-ist": parts of words, not words
};


bool IsInfoEntry(std::string_view headword) {
    return headword.rfind("00database", 0) == 0 || headword.rfind("00-database", 0) == 0;
}

std::string FreeDictHeadword(std::string_view line) {
    std::size_t end = std::min({line.find(" /"), line.find(" <"), line.find(" ("), line.size()});
    return std::string(Trim(line.substr(0, end)));
}

bool IsAffix(std::string_view headword_line, std::string_view headword) {
    const std::string_view ellipsis = "\xE2\x80\xA6";
    return (headword.size() >= ellipsis.size() &&
            (headword.substr(headword.size() - ellipsis.size()) == ellipsis ||
             headword.substr(0, ellipsis.size()) == ellipsis)) ||
           (!headword.empty() && (headword.front() == '-' || headword.back() == '-')) ||
           headword_line.find("suffix>") != std::string_view::npos ||
           headword_line.find("prefix>") != std::string_view::npos;
}

std::string DingHeadword(const std::vector<std::string_view>& lines) {
    std::string head(Trim(lines[0]));
    if (lines.size() > 1) {
        std::string rest = CleanSense(lines[1]);
        if (!rest.empty()) head += " " + rest;
    }
    return head;
}

// Mueller's senses: the text after the headword. Grammar notes ("_p. и _p-p. от have") end up
// in one piece with Latin text and so are no translation.
void ForEachMuellerTranslation(const std::vector<std::string_view>& lines,
                               const std::function<void(const std::string&, int)>& f) {
    std::string body;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        body += lines[i];
        body += '\n';
    }
    ForEachSensePiece(body, f);
}

Entry ParseEntry(Format format, std::string_view text) {
    Entry entry;
    std::vector<std::string_view> lines = Lines(text);
    if (lines.empty()) return entry;
    switch (format) {
    case Format::kMueller:
        entry.headword = std::string(Trim(lines[0]));
        ForEachMuellerTranslation(lines, [&](const std::string& piece, int) {
            if (entry.first.empty()) entry.first = piece;
            ++entry.alternatives;
        });
        break;
    case Format::kFreeDict:
        entry.headword = FreeDictHeadword(lines[0]);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::string_view line = Trim(lines[i]);
            if (line.empty()) continue;
            if (line[0] == '"') {
                ++entry.examples;
                continue;
            }
            if (line.rfind("Note:", 0) == 0 || line.rfind("Synonym", 0) == 0 ||
                line.rfind("see:", 0) == 0) {
                continue;
            }
            ++entry.senses;
            if (!entry.first.empty()) continue;
            auto pieces = Alternatives(CleanSense(line), ";,");
            if (!pieces.empty()) {
                entry.first = pieces[0];
                entry.alternatives = static_cast<int>(pieces.size());
            }
        }
        break;
    case Format::kDing:
        entry.headword = DingHeadword(lines);
        for (std::size_t i = 2; i < lines.size() && entry.first.empty(); ++i) {
            auto pieces = Alternatives(CleanSense(lines[i]), ";");
            if (pieces.empty()) continue;
            entry.first = pieces[0];
            entry.alternatives = static_cast<int>(pieces.size());
            // English verbs come with their infinitive mark.
            if (entry.first.rfind("to ", 0) == 0 && entry.first.size() > 3) entry.first.erase(0, 3);
        }
        break;
    }
    entry.affix = IsAffix(lines[0], entry.headword);
    // The text's own punctuation stays; the entry's ("Good day!") would double it.
    while (!entry.first.empty() && std::strchr(".!?;:,", entry.first.back())) entry.first.pop_back();
    while (!entry.first.empty() && entry.first.back() == ' ') entry.first.pop_back();
    return entry;
}

// Every translation an entry gives, with its place in its sense, for the reverse index.
void ForEachTranslation(Format format, std::string_view text,
                        const std::function<void(const std::string&, int)>& f) {
    // Only translations into Cyrillic are reversed: the Latin text beside them is examples and
    // definitions.
    std::vector<std::string_view> lines = Lines(text);
    if (format == Format::kMueller) {
        ForEachMuellerTranslation(lines, f);
        return;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (Trim(lines[i]).rfind("\"", 0) == 0) continue;
        ForEachSensePiece(lines[i], f);  // a sense per line
    }
}

}  // namespace

// The dictionary form of words, from an installed analyser.
class DictionaryTranslator::Analyser {
public:
    virtual ~Analyser() = default;
    // Each word's dictionary forms, most likely first; words without one are left out.
    virtual std::unordered_map<std::string, std::vector<std::string>> Lemmas(
        const std::vector<std::string>& words, Deadline deadline) = 0;
    virtual bool Warm(Deadline) { return true; }
    // Whether its forms come before the word as written: a full analyser's do; a stemmer's
    // ("Hause" -> "hausen") only where the word has no entry of its own.
    virtual bool Reliable() const { return true; }
};

namespace {

// lt-proc on a morphological analyser, kept running: "^люблю/любить<vblex>...$".
class LtProcAnalyser final : public DictionaryTranslator::Analyser {
public:
    LtProcAnalyser(std::string name, const std::string& automorf)
        : pool_(MakePipelinePool(std::move(name), {{"lt-proc", "-z", automorf}}, 2)) {}

    std::unordered_map<std::string, std::vector<std::string>> Lemmas(
        const std::vector<std::string>& words, Deadline deadline) override {
        std::unordered_map<std::string, std::vector<std::string>> lemmas;
        if (words.empty()) return lemmas;
        std::string block;
        for (const std::string& word : words) block += word + "\n";
        auto answer = RunInPipelinePool(*pool_, EscapeForStream(block), deadline);
        if (!answer) return lemmas;
        Parse(*answer, lemmas);
        return lemmas;
    }

    bool Warm(Deadline deadline) override {
        auto answer = RunInPipelinePool(*pool_, EscapeForStream("house\n"), deadline);
        return answer && answer->find('^') != std::string::npos;
    }

private:
    // Units are "^surface/analysis/analysis$"; an analysis is "lemma<tag>...", unknown words
    // "*surface". Escaped characters are kept as themselves.
    static void Parse(std::string_view stream,
                      std::unordered_map<std::string, std::vector<std::string>>& lemmas) {
        std::vector<std::string> fields;
        std::string field;
        bool in_unit = false, in_tags = false;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            char c = stream[i];
            if (c == '\\' && i + 1 < stream.size()) {
                if (in_unit && !in_tags) field += stream[++i];
                else ++i;
                continue;
            }
            if (!in_unit) {
                if (c == '^') {
                    in_unit = true;
                    fields.clear();
                    field.clear();
                    in_tags = false;
                }
                continue;
            }
            if (c == '/' || c == '$') {
                fields.push_back(field);
                field.clear();
                in_tags = false;
                if (c == '$') {
                    in_unit = false;
                    if (fields.size() < 2) continue;
                    auto& forms = lemmas[fields[0]];
                    for (std::size_t f = 1; f < fields.size(); ++f) {
                        const std::string& lemma = fields[f];
                        if (lemma.empty() || lemma[0] == '*' || lemma[0] == '@' || lemma[0] == '#') {
                            continue;
                        }
                        if (std::find(forms.begin(), forms.end(), lemma) == forms.end()) {
                            forms.push_back(lemma);
                        }
                    }
                    if (forms.empty()) lemmas.erase(fields[0]);
                }
            } else if (c == '<' || c == '+') {
                in_tags = true;  // the lemma ends at its first tag or at a compound's join
            } else if (!in_tags) {
                field += c;
            }
        }
    }

    std::shared_ptr<ApertiumTranslator::Pool> pool_;
};

// hunspell's stemming: "Häuser" -> "Haus", "ging" -> "gehen".
class HunspellAnalyser final : public DictionaryTranslator::Analyser {
public:
    HunspellAnalyser(const std::string& aff, const std::string& dic)
        : hunspell_(aff.c_str(), dic.c_str()) {}

    bool Reliable() const override { return false; }

    std::unordered_map<std::string, std::vector<std::string>> Lemmas(
        const std::vector<std::string>& words, Deadline) override {
        std::unordered_map<std::string, std::vector<std::string>> lemmas;
        std::lock_guard lock(mutex_);  // a Hunspell object is not for many threads at once
        for (const std::string& word : words) {
            std::vector<std::string> stems = hunspell_.stem(word);
            if (stems.empty() && IsCapitalized(word)) stems = hunspell_.stem(ToLower(word));
            if (!stems.empty()) lemmas[word] = std::move(stems);
        }
        return lemmas;
    }

private:
    std::mutex mutex_;
    Hunspell hunspell_;
};

// How a word's case narrows its entries: at the start of a sentence it tells nothing; a
// capitalised word elsewhere is a name unless its entry is capitalised too ("John" is not
// "john", a toilet; German nouns keep theirs).
enum class CaseRule { kAsWritten, kSentenceStart, kName };

// Whether two spellings of one key capitalise the same words (the first word's case is free
// at the start of a sentence).
bool SameCase(std::string_view a, std::string_view b, bool first_free) {
    auto pattern = [](std::string_view text) {
        std::vector<bool> caps;
        bool in_word = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool space = text[i] == ' ' || text[i] == '\t';
            if (!space && !in_word) caps.push_back(IsCapitalized(text.substr(i)));
            in_word = !space;
        }
        return caps;
    };
    std::vector<bool> x = pattern(a), y = pattern(b);
    if (first_free && !x.empty() && !y.empty()) x[0] = y[0];
    return x == y;
}

// How often each of `wanted` occurs in the Latin-script text of a dictionary (its examples and
// definitions): how common a headword is, to choose among the headwords a reversed translation
// points back to. ASCII and Latin-1 letters only; enough for the languages reversed here.
void CountLatinWords(const std::vector<std::string>& entries,
                     std::unordered_map<std::string_view, int>& wanted) {
    std::string lower;
    for (const std::string& text : entries) {
        lower.assign(text);
        std::size_t start = std::string::npos;
        auto flush = [&](std::size_t end) {
            if (start == std::string::npos) return;
            auto it = wanted.find(std::string_view(lower).substr(start, end - start));
            if (it != wanted.end()) ++it->second;
            start = std::string::npos;
        };
        for (std::size_t i = 0; i < lower.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(lower[i]);
            bool letter = false;
            if (c < 0x80) {
                if (c >= 'A' && c <= 'Z') lower[i] = static_cast<char>(c + ('a' - 'A'));
                letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            } else if (c == 0xC3 && i + 1 < lower.size()) {
                unsigned char d = static_cast<unsigned char>(lower[i + 1]);
                if (d != 0x97 && d != 0xB7) {  // not the multiplication and division signs
                    if (d >= 0x80 && d <= 0x9E) lower[i + 1] = static_cast<char>(d + 0x20);
                    if (start == std::string::npos) start = i;
                    ++i;
                    continue;
                }
            }
            if (letter) {
                if (start == std::string::npos) start = i;
            } else {
                flush(i);
            }
        }
        flush(lower.size());
    }
}

// An entry's headword from its first line alone, and whether it is an affix.
std::string HeadwordOf(Format format, std::string_view text, bool* affix) {
    std::string_view line0 = text.substr(0, text.find('\n'));
    std::string head = format == Format::kFreeDict ? FreeDictHeadword(line0)
                                                   : std::string(Trim(line0));
    *affix = IsAffix(line0, head);
    return head;
}

}  // namespace

// The dictionaries of one direction, and what was looked up in them lately.
class DictionaryTranslator::Lexicon {
public:
    struct File {
        std::string name;
        const DictdFile* file;
        Format format;
    };

    void AddFile(File file) { files_.push_back(std::move(file)); }

    // Builds this direction from the other one's dictionary: every translation it gives points
    // back to the headword that names it soonest in a sense and is the more common word.
    bool AddReverse(const std::string& name, const DictdFile& file, Format format) {
        auto entries = file.ReadAll();
        if (!entries) return false;
        std::vector<std::string> headwords(entries->size());
        std::vector<bool> usable(entries->size());
        for (std::size_t i = 0; i < entries->size(); ++i) {
            bool affix = false;
            headwords[i] = HeadwordOf(format, (*entries)[i], &affix);
            usable[i] = !headwords[i].empty() && !affix && !IsInfoEntry(headwords[i]);
        }
        // The headwords' words, counted over the dictionary's own text.
        std::vector<std::string> keys(entries->size());
        std::unordered_map<std::string_view, int> counts;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            if (!usable[i]) continue;
            keys[i] = LookupKey(headwords[i]);
            std::string_view key = keys[i];
            for (std::size_t start = 0; start < key.size();) {
                std::size_t end = std::min(key.find(' ', start), key.size());
                counts.emplace(key.substr(start, end - start), 0);
                start = end + 1;
            }
        }
        CountLatinWords(*entries, counts);
        auto commonness = [&](std::string_view key) {
            int least = -1;
            for (std::size_t start = 0; start < key.size();) {
                std::size_t end = std::min(key.find(' ', start), key.size());
                auto it = counts.find(key.substr(start, end - start));
                int n = it == counts.end() ? 0 : it->second;
                least = least < 0 ? n : std::min(least, n);
                start = end + 1;
            }
            return std::log1p(std::max(least, 0));
        };
        struct Best {
            std::size_t entry;
            double score;
            bool capitalized;
        };
        std::unordered_map<std::string, Best> best;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            if (!usable[i]) continue;
            const double common = commonness(keys[i]);
            bool first = true;
            ForEachTranslation(format, (*entries)[i], [&](const std::string& translation, int place) {
                std::string key = LookupKey(translation);
                const bool main = first;  // the entry's own first translation
                first = false;
                // One- and two-letter words ("и", "я") only as a main translation: elsewhere
                // they are fragments of a wrapped example.
                if (key.empty() || (key.size() <= 4 && !main)) return;
                auto words = std::count(key.begin(), key.end(), ' ') + 1;
                // A phrase only where it is the sense itself, not a paraphrase further on.
                if (words > static_cast<long>(kMaxPhraseWords) || (words > 1 && place > 0)) return;
                Best candidate{i, common - 0.7 * place + (main ? 1.5 : 0.0),
                               IsCapitalized(translation)};
                auto [it, added] = best.try_emplace(std::move(key), candidate);
                if (!added && candidate.score > it->second.score) it->second = candidate;
            });
        }
        for (auto& [key, b] : best) reverse_.emplace(key, Reversed{headwords[b.entry], b.capitalized});
        reverse_names_.push_back(name + " (reversed)");
        return true;
    }

    // Another reversed dictionary of the same direction, after this one's.
    void Absorb(Lexicon&& other) {
        for (auto& [key, value] : other.reverse_) reverse_.emplace(key, std::move(value));
        reverse_names_.insert(reverse_names_.end(), other.reverse_names_.begin(),
                              other.reverse_names_.end());
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const File& f : files_) names.push_back(f.name);
        names.insert(names.end(), reverse_names_.begin(), reverse_names_.end());
        return names;
    }

    // The translation of a word or phrase as written; nullopt when no dictionary knows it.
    // A phrase's entry must be written as the phrase is.
    std::optional<std::string> Find(const std::string& written, CaseRule rule, bool phrase = false) {
        std::string cache_key = written;
        cache_key += static_cast<char>('0' + static_cast<int>(rule) + (phrase ? 4 : 0));
        {
            std::lock_guard lock(mutex_);
            auto it = cache_.find(cache_key);
            if (it != cache_.end()) return it->second;
        }
        auto found = Search(written, rule, phrase);
        std::lock_guard lock(mutex_);
        if (cache_.size() >= kMaxCachedWords) cache_.clear();
        cache_.emplace(std::move(cache_key), found);
        return found;
    }

private:
    struct Reversed {
        std::string headword;
        bool capitalized;  // the translation it was found under
    };

    std::optional<std::string> Search(const std::string& written, CaseRule rule, bool phrase) const {
        std::string key = LookupKey(written);
        if (key.empty()) return std::nullopt;
        auto reversed = reverse_.find(key);
        if (reversed != reverse_.end() &&
            (rule != CaseRule::kName || reversed->second.capitalized)) {
            return reversed->second.headword;
        }
        // Among all entries filed under the key: the headword itself rather than a longer
        // phrase filed there, then the same case, then a sense with usage examples (specialist
        // senses have none), the entry with the most senses, the shortest list of
        // alternatives, and the first.
        std::optional<std::string> best;
        std::tuple<bool, bool, bool, int, int> best_rank{};
        for (const File& f : files_) {
            for (EntrySpan span : f.file->Find(key)) {
                auto text = f.file->Read(span);
                if (!text) continue;
                Entry entry = ParseEntry(f.format, *text);
                if (entry.first.empty() || entry.affix || IsInfoEntry(entry.headword)) continue;
                if (phrase && !SameCase(entry.headword, written, rule == CaseRule::kSentenceStart)) {
                    continue;  // a German phrase's nouns are as capitalised as its entry's
                }
                if (rule == CaseRule::kName && !IsCapitalized(entry.headword)) continue;
                bool same_case = rule == CaseRule::kSentenceStart || entry.headword == written;
                std::tuple<bool, bool, bool, int, int> rank{LookupKey(entry.headword) == key,
                                                            same_case, entry.examples > 0,
                                                            entry.senses, -entry.alternatives};
                if (!best || rank > best_rank) {
                    best = entry.first;
                    best_rank = rank;
                }
            }
        }
        return best;
    }

    std::vector<File> files_;
    std::unordered_map<std::string, Reversed> reverse_;
    std::vector<std::string> reverse_names_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::optional<std::string>> cache_;
};

DictionaryTranslator::DictionaryTranslator(DictionaryOptions options)
    : options_(std::move(options)) {
    const auto started = Clock::now();
    // What is installed decides the directions: a dictionary's own, and the reverse of one
    // into Russian where no dictionary serves that way.
    const std::size_t n = std::size(kSources);
    std::vector<bool> present(n), reverse(n);
    for (std::size_t i = 0; i < n; ++i) {
        present[i] = fs::exists(options_.dict_dir + "/" + kSources[i].file + ".index");
    }
    std::vector<unsigned> sources;  // the languages glossed from
    auto add_source = [&](unsigned language) {
        if (std::find(sources.begin(), sources.end(), language) == sources.end()) {
            sources.push_back(language);
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!present[i]) continue;
        add_source(kSources[i].from);
        reverse[i] = kSources[i].to == kRussian;
        for (std::size_t j = 0; j < n; ++j) {
            if (present[j] && kSources[j].from == kSources[i].to && kSources[j].to == kSources[i].from) {
                reverse[i] = false;
            }
        }
        if (reverse[i]) add_source(kSources[i].to);
    }

    // Everything at once: the analysers start loading in their own processes while each
    // dictionary's index is hashed (and, where needed, reversed) in a thread of its own.
    std::vector<std::thread> threads;
    std::vector<unsigned> disabled;
    std::mutex mutex;
    for (unsigned language : sources) {
        if (language == kGerman) {
            std::string aff = options_.hunspell_dir + "/de_DE.aff";
            std::string dic = options_.hunspell_dir + "/de_DE.dic";
            if (!fs::exists(aff) || !fs::exists(dic)) {
                Log("no German hunspell dictionary in " + options_.hunspell_dir +
                    "; German words are looked up as written");
                continue;
            }
            auto& slot = analysers_[language];
            threads.emplace_back([&slot, aff, dic] { slot = std::make_unique<HunspellAnalyser>(aff, dic); });
            continue;
        }
        for (const AnalyserData& a : kAnalysers) {
            if (a.language != language) continue;
            std::string path = options_.apertium_dir + "/" + a.automorf;
            if (!fs::exists(path)) {
                Log(std::string("no analyser ") + path + "; " + LanguageFromBit(language)->name +
                    " words are looked up as written");
                continue;
            }
            auto analyser = std::make_unique<LtProcAnalyser>(
                std::string("analyser ") + LanguageFromBit(language)->iso, path);
            Analyser* raw = analyser.get();
            analysers_[language] = std::move(analyser);
            threads.emplace_back([&, raw, language] {
                if (raw->Warm(Clock::now() + options_.timeout)) return;
                Log(std::string("the ") + LanguageFromBit(language)->name +
                    " analyser does not answer (is lt-proc installed?); words are looked up as "
                    "written");
                std::lock_guard lock(mutex);
                disabled.push_back(language);
            });
        }
    }
    std::vector<std::unique_ptr<DictdFile>> files(n);
    std::vector<std::unique_ptr<Lexicon>> reversed(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!present[i]) continue;
        threads.emplace_back([&, i] {
            const Source& s = kSources[i];
            std::string error;
            files[i] = DictdFile::Open(options_.dict_dir + "/" + s.file, &error);
            if (!files[i]) {
                Log(error + "; left out");
                return;
            }
            if (!reverse[i]) return;
            reversed[i] = std::make_unique<Lexicon>();
            if (!reversed[i]->AddReverse(s.file, *files[i], s.format)) {
                Log(std::string(s.file) + ": damaged data, not reversed");
                reversed[i].reset();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (unsigned language : disabled) analysers_.erase(language);
    for (auto it = analysers_.begin(); it != analysers_.end();) {
        it = it->second ? std::next(it) : analysers_.erase(it);
    }

    for (std::size_t i = 0; i < n; ++i) {
        if (!files[i]) continue;
        const Source& s = kSources[i];
        auto& lexicon = lexicons_[{s.from, s.to}];
        if (!lexicon) lexicon = std::make_unique<Lexicon>();
        lexicon->AddFile({s.file, files[i].get(), s.format});
        files_.push_back(std::move(files[i]));
    }
    for (std::size_t i = 0; i < n; ++i) {  // in source order: the earlier dictionary wins
        if (!reversed[i]) continue;
        auto& lexicon = lexicons_[{kSources[i].to, kSources[i].from}];
        if (!lexicon) {
            lexicon = std::move(reversed[i]);
        } else {
            lexicon->Absorb(std::move(*reversed[i]));
        }
    }

    if (lexicons_.empty()) {
        Log("no dictionaries in " + options_.dict_dir + "; no directions offered");
        return;
    }
    std::string summary;
    for (const auto& [key, lexicon] : lexicons_) {
        summary += std::string(" ") + LanguageFromBit(key.first)->iso + ">" +
                   LanguageFromBit(key.second)->iso + "(";
        std::string names;
        for (const std::string& name : lexicon->Names()) names += (names.empty() ? "" : ", ") + name;
        summary += names + ")";
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    Log("ready in " + std::to_string(took.count()) + " ms; word-by-word glosses for" + summary);
}

DictionaryTranslator::~DictionaryTranslator() = default;

bool DictionaryTranslator::Offers(const Direction& d) const {
    return d.source && d.target && lexicons_.count({d.source->bit, d.target->bit}) > 0;
}

std::vector<std::string> DictionaryTranslator::Sources(const Direction& d) const {
    if (!Offers(d)) return {};
    return lexicons_.at({d.source->bit, d.target->bit})->Names();
}

namespace {

struct Token {
    std::size_t begin, end;
    bool word;
};

// Words are runs of letters (digits among them allowed); everything else is kept as it is.
std::vector<Token> Tokenize(std::string_view text) {
    std::vector<Token> tokens;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        const bool word = c >= 0 && (u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK));
        const bool digit = c >= 0 && u_isdigit(c);
        int32_t end = i;
        while (end < length) {
            int32_t next = end;
            UChar32 d;
            U8_NEXT(s, next, length, d);
            bool letter = d >= 0 && (u_isalpha(d) || (U_GET_GC_MASK(d) & U_GC_M_MASK));
            bool same = word ? (letter || (d >= 0 && u_isdigit(d)))
                             : digit ? (d >= 0 && u_isdigit(d)) : !letter && !(d >= 0 && u_isdigit(d));
            if (!same) break;
            end = next;
        }
        i = end;
        if (!tokens.empty() && !word && !tokens.back().word) {
            tokens.back().end = static_cast<std::size_t>(end);  // numbers stay with their marks
        } else {
            tokens.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end), word});
        }
    }
    return tokens;
}

// What may join two words of one phrase: a space, or a hyphen or apostrophe inside a word.
std::optional<std::string> Joiner(std::string_view between) {
    if (between == "-" || between == "'" || between == "\xE2\x80\x99") return std::string();
    if (!between.empty() && between.size() <= 4 &&
        std::all_of(between.begin(), between.end(), [](char c) { return c == ' ' || c == '\t'; })) {
        return std::string(" ");
    }
    return std::nullopt;
}

bool EndsSentence(std::string_view other) {
    return other.find_first_of(".!?\n") != std::string_view::npos ||
           other.find("\xE2\x80\xA6") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> DictionaryTranslator::Translate(const Direction& d,
                                                           std::string_view text) {
    if (!Offers(d)) return std::nullopt;
    Lexicon& lexicon = *lexicons_.at({d.source->bit, d.target->bit});
    const Deadline deadline = Clock::now() + options_.timeout;
    const std::vector<Token> tokens = Tokenize(text);
    auto written = [&](const Token& t) { return std::string(text.substr(t.begin, t.end - t.begin)); };

    // Every word's dictionary forms, in one call to the analyser.
    std::unordered_map<std::string, std::vector<std::string>> lemmas;
    auto analyser = analysers_.find(d.source->bit);
    const bool lemmas_first = analyser == analysers_.end() || analyser->second->Reliable();
    if (analyser != analysers_.end()) {
        std::vector<std::string> words;
        std::unordered_set<std::string> seen;
        for (const Token& t : tokens) {
            if (t.word && seen.insert(written(t)).second) words.push_back(written(t));
        }
        lemmas = analyser->second->Lemmas(words, deadline);
        // The forms that differ from the word, those of its own case first (German "Häuser"
        // gives "häuser", "haus" and "Haus"; the noun is "Haus").
        for (auto& [word, forms] : lemmas) {
            const std::string lower = ToLower(word);
            forms.erase(std::remove_if(forms.begin(), forms.end(),
                                       [&](const std::string& f) { return ToLower(f) == lower; }),
                        forms.end());
            std::stable_partition(forms.begin(), forms.end(), [&](const std::string& f) {
                return IsCapitalized(f) == IsCapitalized(word);
            });
        }
    }
    const auto* source_articles = ArticlesOf(d.source->bit);
    // A gloss into Russian, a language without articles, leaves them out.
    const auto* articles = d.target->bit == kRussian ? source_articles : nullptr;

    std::string out;
    out.reserve(text.size() * 2);
    bool sentence_start = true;
    bool dropped = false;  // the last word was left out: its following space goes too
    bool capitalize_next = false;
    for (std::size_t i = 0; i < tokens.size();) {
        const Token& t = tokens[i];
        if (!t.word) {
            std::string_view other = text.substr(t.begin, t.end - t.begin);
            if (dropped && Trim(other).empty() && other.find('\n') == std::string_view::npos) {
                other = {};
            }
            out += other;
            if (EndsSentence(other)) sentence_start = true;
            dropped = false;
            ++i;
            continue;
        }
        dropped = false;
        const std::string first = written(t);
        const CaseRule rule = sentence_start       ? CaseRule::kSentenceStart
                              : IsAllUpper(first)   ? CaseRule::kSentenceStart
                              : IsCapitalized(first) ? CaseRule::kName
                                                     : CaseRule::kAsWritten;
        std::optional<std::string> translation;
        std::size_t used = 1;
        // The longest phrase first, as written and with each word in its first dictionary form.
        // Not from an article: "das Haus" is "the house", not the idiom filed under it.
        std::vector<std::size_t> words{i};
        const bool article = source_articles && source_articles->count(ToLower(first));
        for (std::size_t j = i + 1; !article && j + 1 < tokens.size() + 1 && words.size() < kMaxPhraseWords;
             j += 2) {
            if (j + 1 >= tokens.size() || tokens[j].word || !tokens[j + 1].word) break;
            if (!Joiner(text.substr(tokens[j].begin, tokens[j].end - tokens[j].begin))) break;
            words.push_back(j + 1);
        }
        for (std::size_t n = words.size(); n >= 2 && !translation; --n) {
            std::string as_written, as_lemmas;
            for (std::size_t k = 0; k < n; ++k) {
                if (k > 0) {
                    const Token& gap = tokens[words[k] - 1];
                    std::string join = *Joiner(text.substr(gap.begin, gap.end - gap.begin));
                    as_written += join;
                    as_lemmas += join;
                }
                std::string w = written(tokens[words[k]]);
                auto l = lemmas.find(w);
                as_written += w;
                as_lemmas += l != lemmas.end() && !l->second.empty() ? l->second.front() : w;
            }
            translation = lexicon.Find(as_written, rule, true);
            if (!translation && as_lemmas != as_written) {
                translation = lexicon.Find(as_lemmas, rule, true);
            }
            if (translation) used = words[n - 1] - i + 1;
        }
        // "Quentin's", "don't": the letters after an apostrophe are no word of their own.
        const bool suffix = i > 0 && !tokens[i - 1].word && t.end - t.begin <= 2 &&
                            Joiner(text.substr(tokens[i - 1].begin,
                                               tokens[i - 1].end - tokens[i - 1].begin)) ==
                                std::string() &&
                            text[tokens[i - 1].end - 1] != '-';
        if (!translation && suffix) {
            out += first;
            sentence_start = false;
            ++i;
            continue;
        }
        if (!translation) {
            if (articles && articles->count(ToLower(first))) {
                dropped = true;
                // "The dog" -> "Собака": the sentence's capital goes to the next word.
                if (sentence_start && IsCapitalized(first)) capitalize_next = true;
                ++i;
                continue;
            }
            // The dictionary forms first (an inflected form's own entry is often a pointer,
            // "went: past of go"), but after the word as written where they come from a stemmer.
            auto l = lemmas.find(first);
            if (!lemmas_first) translation = lexicon.Find(first, rule);
            if (!translation && l != lemmas.end()) {
                for (const std::string& lemma : l->second) {
                    // A capitalised word inside a sentence is a noun or a name: not a verb's form.
                    if (rule == CaseRule::kName && !IsCapitalized(lemma)) continue;
                    if ((translation = lexicon.Find(lemma, rule))) break;
                }
            }
            if (!translation && lemmas_first) translation = lexicon.Find(first, rule);
        }
        if (!translation) {
            out += first;  // a name, or a word no dictionary has
        } else if (IsAllUpper(first)) {
            out += ToUpper(*translation);
        } else if ((sentence_start && IsCapitalized(first)) || capitalize_next) {
            out += CapitalizeFirst(*translation);
        } else {
            out += *translation;
        }
        sentence_start = false;
        capitalize_next = false;
        i += used;
    }
    return out;
}

}  // namespace quill::server
