// The dictionary engine: dictd files read by chunk (small fixtures, damaged ones too), the gloss
// on fixture dictionaries, the real installed dictionaries and analysers, and the routing of
// directions between engines, through English included, on the served language list.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/apertium_translator.h"
#include "server/dictd.h"
#include "server/dictionary_translator.h"
#include "server/http.h"
#include "server/ini.h"
#include "server/service.h"

namespace quill::server {
namespace {

namespace fs = std::filesystem;

// Each language is one bit, the form LanguageFromBit takes; the service test at the end combines
// two such bits into one direction number.
constexpr unsigned kEnglish = 1, kRussian = 2, kGerman = 4, kFrench = 8, kItalian = 16,
                   kSpanish = 32;

Direction Dir(unsigned source, unsigned target) {
    return {LanguageFromBit(source), LanguageFromBit(target)};
}

// A folder of its own for each test.
class TempDir {
public:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string must be writable and
    // end in exactly those six characters; the returned path is a newly created, empty folder.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quillon-dict-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // remove_all deletes the folder and everything the test wrote into it, so fixtures never carry
    // over from one test to the next.
    ~TempDir() { fs::remove_all(path_); }
    // Joins a file name onto the folder; passing "" yields the folder path with a trailing
    // separator, which Glossing uses for its dictionary folder.
    std::string operator/(const std::string& name) const { return (fs::path(path_) / name).string(); }

private:
    std::string path_;
};

// Writes n in base 64 with the most significant digit first, the numbering the index lines use for
// offsets and lengths; the do-while makes 0 come out as "A" rather than an empty string. Example:
// 70 is 1*64+6, giving "B" then "G", so "BG".
std::string Base64(std::uint64_t n) {
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    do {
        // Inserting at the front builds the digits from least significant upward while leaving
        // them in reading order.
        out.insert(out.begin(), digits[n % 64]);
        n /= 64;
    } while (n);
    return out;
}

// Binary mode writes the bytes unchanged on any platform, which the compressed data and CR LF text
// need.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A dictzip file as dictzip writes one: gzip whose extra field lists chunks compressed each to a
// full flush, so that each inflates on its own.
std::string Dictzip(const std::string& data, unsigned chunk_length) {
    // One compressed string per chunk, kept apart because the header must record each chunk's size
    // before any chunk data follows.
    std::vector<std::string> chunks;
    z_stream z{};
    // A negative window size makes zlib write raw deflate data without its own header or checksum,
    // since the gzip wrapper supplies those; one stream spans all chunks.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Example: 300 bytes with chunk_length 64 give chunks at 0, 64, 128, 192 and 256, the last
    // holding 44 bytes and getting Z_FINISH because 256 + 64 >= 300. An empty data string gives no
    // chunks at all.
    for (std::size_t at = 0; at < data.size(); at += chunk_length) {
        // Twice the input plus 64 bytes is more than deflate can produce for one chunk, so a
        // single call finishes it.
        std::string in = data.substr(at, chunk_length), out(in.size() * 2 + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        // A full flush byte-aligns the output and resets the compressor's history, so a reader can
        // start inflating at any chunk's first byte; the final chunk ends the deflate stream
        // instead.
        deflate(&z, at + chunk_length >= data.size() ? Z_FINISH : Z_FULL_FLUSH);
        // avail_out is what deflate left unused, so this trims the buffer to the bytes actually
        // written.
        out.resize(out.size() - z.avail_out);
        chunks.push_back(out);
    }
    deflateEnd(&z);
    // Appends v as two little-endian bytes; values above 65535 would lose their high bits, so
    // chunk lengths and compressed chunk sizes must fit in 16 bits.
    auto le16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    // The extra field carries one subfield, identified by these two letters, holding the chunk
    // table.
    std::string extra = "RA";
    // The subfield's length: version, chunk length and chunk count at two bytes each, plus two
    // bytes per chunk; five chunks give 6 + 10 = 16.
    le16(extra, 6 + 2 * chunks.size());
    le16(extra, 1);
    le16(extra, chunk_length);
    le16(extra, chunks.size());
    // Each entry is a chunk's compressed size, so a reader finds chunk k's start by summing the
    // sizes before it.
    for (const std::string& c : chunks) le16(extra, c.size());
    // The ten-byte gzip header, whose flags mark an extra field, followed by that field's two-byte
    // length and the field itself.
    std::string out("\x1f\x8b\x08\x04\0\0\0\0\x02\x03", 10);
    le16(out, extra.size());
    out += extra;
    for (const std::string& c : chunks) out += c;
    // The gzip trailer holds the CRC-32 of the uncompressed data and its length modulo 2^32, both
    // little-endian.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    return out;
}

// Writes base.index and base.dict.dz for entries (headword as the index files it, entry text).
void WriteDictionary(const std::string& base,
                     const std::vector<std::pair<std::string, std::string>>& entries,
                     unsigned chunk_length = 64) {
    // data is the uncompressed dictionary text; each entry's offset is the length data has before
    // that entry is appended.
    std::string data, index;
    for (const auto& [headword, text] : entries) {
        // One index line per entry, headword, offset and length in base 64, tab separated; entries
        // sharing a headword get separate lines in the given order.
        index += headword + "\t" + Base64(data.size()) + "\t" + Base64(text.size()) + "\n";
        // Texts are concatenated with nothing between them, so the index spans are the only
        // boundaries.
        data += text;
    }
    WriteFile(base + ".index", index);
    // DictdFile::Open is later given base without either suffix and finds both files from it.
    WriteFile(base + ".dict.dz", Dictzip(data, chunk_length));
}

// Round-trips every entry of a fixture through Open, Find and Read, then checks that keys fold
// case and punctuation and that ReadAll returns every text.
TEST(Dictd, ReadsEntriesAcrossChunksAndFindsKeysWhateverTheirCaseAndPunctuation) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> entries;
    // Filler lengths vary with i % 23 so entry boundaries fall at differing places within and
    // across the 64-byte chunks.
    for (int i = 0; i < 60; ++i) {
        entries.emplace_back("word" + std::to_string(i),
                             "Word" + std::to_string(i) + "\n" + std::string(i % 23 + 5, 'x') + "\n");
    }
    entries.emplace_back("l'eau", "L'eau\nвода\n");
    entries.emplace_back("Haus", "Haus\n {n}\n   house\n");
    entries.emplace_back("haus", "Haus\n {n} der Begegnung\n   community centre\n");
    WriteDictionary(dir / "d", entries, 64);  // entries straddle the 64-byte chunks

    std::string error;
    auto file = DictdFile::Open(dir / "d", &error);
    ASSERT_TRUE(file) << error;
    for (const auto& [headword, text] : entries) {
        // Find takes an already folded key, so headwords go through LookupKey first.
        auto spans = file->Find(LookupKey(headword));
        ASSERT_FALSE(spans.empty()) << headword;
        auto read = file->Read(spans[0]);
        ASSERT_TRUE(read) << headword;
        // "haus" and "Haus" fold to the same key, so spans[0] for "haus" is the earlier "Haus"
        // entry and its text would not match.
        if (headword != "haus") {
            EXPECT_EQ(*read, text);
        }
    }
    // Every entry of a key, in index order; the key folds case and drops punctuation.
    auto haus = file->Find(LookupKey("HAUS"));
    ASSERT_EQ(haus.size(), 2u);
    EXPECT_EQ(*file->Read(haus[1]), "Haus\n {n} der Begegnung\n   community centre\n");
    // The typographic apostrophe is dropped like the ASCII one, so this folds to the key of
    // "l'eau".
    EXPECT_EQ(file->Find(LookupKey("L’EAU")).size(), 1u);
    // Find does no folding itself; an unknown key and the empty key give no spans.
    EXPECT_TRUE(file->Find("nothing").empty());
    EXPECT_TRUE(file->Find("").empty());

    // ReadAll gives one text per index line, in index order; index 59 is the last filler entry.
    auto all = file->ReadAll();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), entries.size());
    EXPECT_EQ((*all)[59], entries[59].second);
}

TEST(Dictd, AKeyWithManyEntriesGivesThemInOrderUpToALimit) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> entries;
    // Three thousand entries under one headword, with a larger chunk length so the chunk count
    // stays small.
    for (int i = 0; i < 3000; ++i) entries.emplace_back("etw", "etw\n" + std::to_string(i) + "\n");
    entries.emplace_back("other", "other\n");
    WriteDictionary(dir / "many", entries, 4096);
    std::string error;
    auto file = DictdFile::Open(dir / "many", &error);
    ASSERT_TRUE(file) << error;
    auto spans = file->Find("etw");
    // Find stops at 1000 spans and keeps the first ones in index order, as the texts of spans 0
    // and 999 show.
    ASSERT_EQ(spans.size(), 1000u);
    EXPECT_EQ(*file->Read(spans[0]), "etw\n0\n");
    EXPECT_EQ(*file->Read(spans[999]), "etw\n999\n");
    // An entry after the capped run is still found.
    EXPECT_EQ(file->Find("other").size(), 1u);
}

TEST(Dictd, LookupKeysAndCase) {
    // LookupKey trims, collapses runs of spaces to one, lower-cases beyond ASCII and drops
    // punctuation such as "!" and the apostrophe.
    EXPECT_EQ(LookupKey("  Haus der   Begegnung! "), "haus der begegnung");
    EXPECT_EQ(LookupKey("ÄRGER"), "ärger");
    EXPECT_EQ(LookupKey("Доброе  утро"), "доброе утро");
    EXPECT_EQ(LookupKey("l'eau"), "leau");
    EXPECT_EQ(CapitalizeFirst("ärger"), "Ärger");
    EXPECT_EQ(CapitalizeFirst("собака"), "Собака");
    // ß has no single upper-case code point, so mapping one code point to one leaves it as it is.
    EXPECT_EQ(ToUpper("straße и дом"), "STRAßE И ДОМ");  // one code point for one
    EXPECT_TRUE(IsAllUpper("NATO"));
    // A single capital letter does not count as all upper case, while "NATO" does.
    EXPECT_FALSE(IsAllUpper("I"));
    EXPECT_TRUE(IsCapitalized("Ärger"));
    EXPECT_FALSE(IsCapitalized("ärger"));
}

TEST(Dictd, DamagedFilesGiveErrorsNotCrashes) {
    TempDir dir;
    std::string error;
    // A missing base fails on the index first, and the error names that file.
    EXPECT_FALSE(DictdFile::Open(dir / "missing", &error));
    EXPECT_NE(error.find("missing.index"), std::string::npos) << error;

    // An index alone is not enough; Open also needs the .dict.dz file.
    WriteFile(dir / "nodata.index", "a\tA\tB\n");
    EXPECT_FALSE(DictdFile::Open(dir / "nodata", &error));

    WriteFile(dir / "notgzip.index", "a\tA\tB\n");
    WriteFile(dir / "notgzip.dict.dz", "plain text, not gzip");
    EXPECT_FALSE(DictdFile::Open(dir / "notgzip", &error));
    EXPECT_NE(error.find("not a dictzip file"), std::string::npos) << error;

    // Index lines pointing past the data, with bad numbers or no fields at all.
    WriteDictionary(dir / "bad", {{"ok", "ok\nfine\n"}});
    // Appended after the good line: "far" has valid digits for an offset far past the 8 bytes of
    // data, "badnum" uses characters outside the base-64 digits, and the last two lines lack
    // usable fields.
    std::ofstream(dir / "bad.index", std::ios::app)
        << "far\tZZZZ\tZZ\nbadnum\t!!\tA\nnofields\n\t\t\n";
    auto file = DictdFile::Open(dir / "bad", &error);
    ASSERT_TRUE(file) << error;
    // Find accepts the span of "far"; only Read, which checks it against the data, fails.
    ASSERT_EQ(file->Find("far").size(), 1u);
    EXPECT_FALSE(file->Read(file->Find("far")[0]));
    // Lines that fail to parse are left out of the index, and the good line before them still
    // reads.
    EXPECT_TRUE(file->Find("badnum").empty());
    EXPECT_TRUE(file->Find("nofields").empty());
    EXPECT_EQ(*file->Read(file->Find("ok")[0]), "ok\nfine\n");

    // A chunk table that does not match the data: reads fail, nothing more.
    std::string dz = Dictzip(std::string(300, 'y'), 64);
    dz.resize(dz.size() / 2);
    WriteFile(dir / "cut.dict.dz", dz);
    // Offset "A" is 0 and length "Es" is 4*64+44 = 300, the whole text.
    WriteFile(dir / "cut.index", "y\tA\tEs\n");
    file = DictdFile::Open(dir / "cut", &error);
    ASSERT_TRUE(file) << error;
    EXPECT_FALSE(file->Read(file->Find("y")[0]));
    EXPECT_FALSE(file->ReadAll());
}

// The gloss on small dictionaries in the installed formats, without analysers.
class Glossing : public ::testing::Test {
protected:
    // Each test gets fresh dictionaries in its own folder and an engine built over them.
    void SetUp() override {
        // German to English, FreeDict style: examples mark the sense people mean.
        WriteDictionary(dir_ / "freedict-deu-eng",
                        {{"hund", "Hund /hʊnt/ <masc, n, sg>\nmine car <n>, tub <n>\n"},
                         {"hund", "Hund /hʊnt/ <masc, n, sg>\n [zool.] dog <n>, hound <n>\n"
                                  "      \"einen Hund abrichten\"  - train a dog\n"},
                         {"guten morgen", "Guten Morgen! /ɡuːtn̩/\ngood morning <interj>\n"},
                         {"guten", "guten /ɡuːtn̩/ <adj>\ngood <adj>\n"},
                         {"bellen", "bellen /bɛlən/ <v>\nbark <v>, bay <v>\n"},
                         {"ist", "ist /ɪst/ <suffix>\n-ist\n"},
                         {"die", "die /diː/ <art>\nthe <art>\n"}});
        // English to Russian, Mueller style; it exists one way only, so Russian to English
        // comes from reversing it.
        WriteDictionary(dir_ / "mueller7",
                        {{"dog", "dog\n   [dɒg] _n.\n   1) собака, пёс; to go to the dogs "
                                 "опуститься\n   2) _разг. парень\n"},
                         {"hound", "hound\n   [haʊnd] _n. гончая собака; собака\n"},
                         {"good", "good\n   [gʊd] _a. хороший, добрый\n"},
                         {"good morning", "good morning\n   доброе утро\n"},
                         {"bark", "bark\n   _I [bɑ:k] _n. кора\n   _II _v. лаять\n"},
                         {"had", "had\n   [hæd] _p. и _p-p.\nот have 1\n"}});
        DictionaryOptions options;
        // The apertium and hunspell folders point at a path that is never created, so only the
        // dictionaries written above are available.
        options.dict_dir = dir_ / "";
        options.apertium_dir = dir_ / "none";
        options.hunspell_dir = dir_ / "none";
        engine_ = std::make_unique<DictionaryTranslator>(options);
    }

    // A refused direction shows up as "<unavailable>", so a failure reads as a mismatched string
    // in the expectation rather than a crash on an empty optional.
    std::string Gloss(unsigned source, unsigned target, const std::string& text) {
        auto out = engine_->Translate(Dir(source, target), text);
        return out ? *out : "<unavailable>";
    }

    TempDir dir_;
    std::unique_ptr<DictionaryTranslator> engine_;
};

TEST_F(Glossing, OffersTheDirectionsOfItsDictionariesAndTheirReverses) {
    EXPECT_TRUE(engine_->Offers(Dir(kGerman, kEnglish)));
    EXPECT_TRUE(engine_->Offers(Dir(kEnglish, kRussian)));
    EXPECT_TRUE(engine_->Offers(Dir(kRussian, kEnglish)));
    EXPECT_FALSE(engine_->Offers(Dir(kEnglish, kGerman)));  // German to English is not reversed
    EXPECT_FALSE(engine_->Offers(Dir(kFrench, kRussian)));
    EXPECT_FALSE(engine_->Translate(Dir(kFrench, kRussian), "maison"));
    // Sources names the dictionaries behind a direction and marks one used backwards.
    EXPECT_EQ(engine_->Sources(Dir(kRussian, kEnglish)),
              std::vector<std::string>{"mueller7 (reversed)"});
}

// Each case glosses a whole text and compares the entire output, layout and punctuation included.
TEST_F(Glossing, PhrasesFirstThenWordsKeepingEverythingElse) {
    const struct {
        unsigned source, target;
        const char* text;
        const char* gloss;
    } cases[] = {
        // The sense with examples; the phrase before its words; the entry's own "!" is dropped.
        {kGerman, kEnglish, "Hund", "Dog"},
        {kGerman, kEnglish, "Guten Morgen, Hund!", "Good morning, dog!"},
        {kGerman, kEnglish, "guten Hund", "good dog"},
        // Names, numbers, unknown words and layout stay; affix entries are no words.
        {kGerman, kEnglish, "Bello (3 Jahre) ist\tda;\nder Hund bellen.",
         "Bello (3 Jahre) ist\tda;\nder dog bark."},
        // A capitalised word inside a sentence is a name unless its entry is capitalised.
        {kEnglish, kRussian, "My Dog and the dog", "My Dog and собака"},
        // Upper case stays upper case; the start of a sentence is capitalised.
        {kEnglish, kRussian, "GOOD DOG. good morning! Good dog", "ХОРОШИЙ СОБАКА. доброе утро! Хороший собака"},
        // Into Russian, articles go (with their space).
        {kEnglish, kRussian, "The dog, a hound", "Собака, гончая собака"},
        // The reverse: the headword whose sense names the word first, and the phrase.
        {kRussian, kEnglish, "Собака лаять; доброе утро.", "Dog bark; good morning."},
        {kRussian, kEnglish, "пёс и кора", "dog и bark"},  // "и" of "had" is no translation
        {kRussian, kEnglish, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Gloss(c.source, c.target, c.text), c.gloss) << c.text;
    }
}

TEST_F(Glossing, BadInputIsKeptNotLost) {
    // Invalid UTF-8 never reaches the engine through the service, but the engine copes anyway.
    std::string odd = "Hund \xFF\xFE Hund";
    // The two invalid bytes pass through untouched; the second "Hund" is not at a sentence start,
    // so it stays lower case.
    EXPECT_EQ(Gloss(kGerman, kEnglish, odd), "Dog \xFF\xFE dog");
    std::string big(200000, 'a');
    // A 200,000-byte word with no entry comes back unchanged.
    EXPECT_EQ(Gloss(kGerman, kEnglish, big), big);
}

// The installed dictionaries and analysers, as scripts/deps.sh installs them.
class Installed : public ::testing::Test {
protected:
    // Built once before the first test of the suite and deleted after the last, so all its tests
    // share one engine with default options.
    static void SetUpTestSuite() { engine_ = new DictionaryTranslator(DictionaryOptions{}); }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }
    static DictionaryTranslator* engine_;
};
// Null outside the suite's run.
DictionaryTranslator* Installed::engine_ = nullptr;

TEST_F(Installed, GlossesGermanRussianAndEnglishBothWays) {
    const struct {
        unsigned source, target;
        const char* text;
        const char* gloss;
    } cases[] = {
        // German to English: a word, an inflected word (hunspell), a phrase, a sentence.
        {kGerman, kEnglish, "Haus", "House"},
        {kGerman, kEnglish, "kleinen", "small"},
        {kGerman, kEnglish, "zum Beispiel", "for example"},
        {kGerman, kEnglish, "Guten Tag, Quentin! Wie geht es dir?",
         "Good day, Quentin! How are you?"},
        // English to German (lt-proc gives "went" its "go").
        {kEnglish, kGerman, "house", "Haus"},
        {kEnglish, kGerman, "went", "gehen"},
        {kEnglish, kGerman, "all right", "in Ordnung"},
        {kEnglish, kGerman, "Good morning, Quentin! My little dog.",
         "Guten Morgen, Quentin! Mein klein Hund."},
        // English to Russian.
        {kEnglish, kRussian, "dog", "собака"},
        {kEnglish, kRussian, "went", "идти"},
        {kEnglish, kRussian, "all right", "в порядке"},
        {kEnglish, kRussian, "My little dog, Quentin!", "Моё маленький собака, Quentin!"},
        // Russian to English, from Mueller reversed (lt-proc: "книги" is "книга").
        {kRussian, kEnglish, "собака", "dog"},
        {kRussian, kEnglish, "книги", "book"},
        {kRussian, kEnglish, "доброе утро", "good morning"},
        {kRussian, kEnglish, "Доброе утро, Квентин! Моя собака маленькая.",
         "Good morning, Квентин! My dog little."},
        // German to Russian.
        {kGerman, kRussian, "Haus", "Дом"},
        {kGerman, kRussian, "kleinen", "маленький"},
        {kGerman, kRussian, "zum Beispiel", "например"},
        {kGerman, kRussian, "Guten Morgen, Quentin! Mein Hund.", "Доброе утро, Quentin! Мой пёс."},
        // Russian to German, from FreeDict's German-Russian reversed.
        {kRussian, kGerman, "дом", "Haus"},
        {kRussian, kGerman, "книги", "Buch"},
        {kRussian, kGerman, "доброе утро", "guten Morgen"},
        {kRussian, kGerman, "Доброе утро, Квентин! Моя собака маленькая.",
         "Guten Morgen, Квентин! Mein Hund klein."},
    };
    // ASSERT ends the test at the first refused direction; EXPECT lets every wrong gloss be
    // reported.
    for (const auto& c : cases) {
        auto out = engine_->Translate(Dir(c.source, c.target), c.text);
        ASSERT_TRUE(out) << c.text;
        // The message names the direction by ISO codes before the text, so a failing case is easy
        // to find.
        EXPECT_EQ(*out, c.gloss) << LanguageFromBit(c.source)->iso << ">"
                                 << LanguageFromBit(c.target)->iso << " " << c.text;
    }
}

TEST_F(Installed, ServesEveryDirectionWithADictionary) {
    const std::pair<unsigned, unsigned> served[] = {
        {kEnglish, kRussian}, {kRussian, kEnglish}, {kEnglish, kGerman}, {kGerman, kEnglish},
        {kGerman, kRussian},  {kRussian, kGerman},  {kFrench, kRussian}, {kRussian, kFrench},
        {kItalian, kRussian}, {kRussian, kItalian}, {kGerman, kFrench},  {kFrench, kGerman},
        {kGerman, kSpanish},  {kSpanish, kGerman}};
    for (auto [s, t] : served) EXPECT_TRUE(engine_->Offers(Dir(s, t))) << s << ">" << t;
    EXPECT_FALSE(engine_->Offers(Dir(kSpanish, kRussian)));  // through English
    EXPECT_FALSE(engine_->Offers(Dir(kGerman, kItalian)));
    // Both English-Russian dictionaries are listed, mueller7 first.
    EXPECT_EQ(engine_->Sources(Dir(kEnglish, kRussian)),
              (std::vector<std::string>{"mueller7", "freedict-eng-rus"}));
}

// Eight threads call Translate on the shared engine with the same text and must each get the
// single-threaded result.
TEST_F(Installed, ManyThreadsAtOnceGetTheSameGloss) {
    const std::string text = "Доброе утро, Квентин! Моя собака маленькая.";
    auto expected = engine_->Translate(Dir(kRussian, kEnglish), text);
    ASSERT_TRUE(expected);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so results need no lock; i is captured by value
    // because the loop variable changes.
    std::vector<std::string> got(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            auto out = engine_->Translate(Dir(kRussian, kEnglish), text);
            got[i] = out ? *out : "<unavailable>";
        });
    }
    for (auto& t : threads) t.join();
    // Checked only after every join, when all writes are finished.
    for (const std::string& g : got) EXPECT_EQ(g, *expected);
}

// Engines that translate by tagging, serving the directions they are given.
class Tagger final : public Translator {
public:
    Tagger(std::string tag, std::set<std::pair<unsigned, unsigned>> serves)
        : tag_(std::move(tag)), serves_(std::move(serves)) {}
    // The output appends the tag and the direction's ISO codes, so a chain of engines leaves one
    // tag per step, in order; an unserved direction yields nullopt.
    std::optional<std::string> Translate(const Direction& d, std::string_view text) override {
        if (!Offers(d)) return std::nullopt;
        return std::string(text) + " " + tag_ + ":" + d.source->iso + ">" + d.target->iso;
    }
    bool Offers(const Direction& d) const override {
        // Directions are compared as pairs of language bits.
        return serves_.count({d.source->bit, d.target->bit}) > 0;
    }

private:
    std::string tag_;
    std::set<std::pair<unsigned, unsigned>> serves_;
};

TEST(Routing, FirstEngineThatServesThenThroughEnglish) {
    std::vector<RoutingTranslator::Engine> engines;
    engines.push_back({"apertium", std::make_unique<Tagger>(
                                       "A", std::set<std::pair<unsigned, unsigned>>{
                                                {kEnglish, kSpanish}, {kSpanish, kEnglish}})});
    engines.push_back({"dictionary", std::make_unique<Tagger>(
                                         "D", std::set<std::pair<unsigned, unsigned>>{
                                                  {kEnglish, kSpanish}, {kRussian, kEnglish},
                                                  {kEnglish, kRussian}})});
    RoutingTranslator router(std::move(engines));
    // Both engines serve English to Spanish; the first in the list wins.
    EXPECT_EQ(router.EngineFor(Dir(kEnglish, kSpanish)), "apertium");
    EXPECT_EQ(*router.Translate(Dir(kEnglish, kSpanish), "x"), "x A:en>es");
    EXPECT_EQ(router.EngineFor(Dir(kRussian, kEnglish)), "dictionary");
    // Russian to Spanish has no direct engine, so it splits at English: dictionary for Russian to
    // English, then apertium for English to Spanish, and the tags show that order.
    EXPECT_EQ(router.EngineFor(Dir(kRussian, kSpanish)),
              "dictionary, then apertium (through English)");
    EXPECT_EQ(*router.Translate(Dir(kRussian, kSpanish), "x"), "x D:ru>en A:en>es");
    EXPECT_EQ(*router.Translate(Dir(kSpanish, kRussian), "x"), "x A:es>en D:en>ru");
    // Neither half, or only one half, is not served.
    EXPECT_FALSE(router.Offers(Dir(kGerman, kFrench)));
    // Russian to English is served but English to German is not, so the route fails as a whole.
    EXPECT_FALSE(router.Offers(Dir(kRussian, kGerman)));
    EXPECT_EQ(router.EngineFor(Dir(kRussian, kGerman)), "");
    EXPECT_FALSE(router.Translate(Dir(kRussian, kGerman), "x"));
}

// The suite's engine lent to a router.
class Borrowed final : public Translator {
public:
    // Holds the suite's engine without owning it: the router owns and destroys this wrapper, while
    // the engine itself is deleted only in TearDownTestSuite.
    explicit Borrowed(Translator* engine) : engine_(engine) {}
    std::optional<std::string> Translate(const Direction& d, std::string_view text) override {
        return engine_->Translate(d, text);
    }
    bool Offers(const Direction& d) const override { return engine_->Offers(d); }

private:
    Translator* engine_;
};

// The default engine behind the service: every direction between the six languages on the list,
// each translating.
TEST_F(Installed, WithApertiumServesAndListsEveryDirection) {
    std::vector<RoutingTranslator::Engine> engines;
    // Apertium comes first, so it wins any direction both serve, as the routing test shows; the
    // dictionary engine covers the rest.
    engines.push_back({"apertium", std::make_unique<ApertiumTranslator>(ApertiumOptions{})});
    engines.push_back({"dictionary", std::make_unique<Borrowed>(engine_)});
    // The third option is false, so the service runs outside test mode, as Running's construction
    // also shows.
    Service service(ServiceOptions{QUILLON_SERVER_CONTENT, "http://127.0.0.1/", false},
                    std::make_unique<RoutingTranslator>(std::move(engines)));
    std::string list = service.LanguageListPayload();
    const unsigned languages[] = {kEnglish, kRussian, kGerman, kFrench, kItalian, kSpanish};
    int lines = 0;
    // Counts CR LF line ends; six languages give 6 * 5 = 30 directions.
    for (std::size_t at = 0; (at = list.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 30) << list;
    // The program's own list offers nothing this server does not serve.
    Ini shipped = Ini::Load(std::string(QUILLON_SERVER_CONTENT) + "/../../data/Languages.ini");
    const int pairs = std::stoi(shipped.Get("Params", "PairCount", "0"));
    EXPECT_EQ(pairs, 15);
    for (int i = 0; i < pairs; ++i) {
        for (const char* key : {"ToLeftCode", "ToRightCode"}) {
            std::string code = shipped.Get("Pair" + std::to_string(i), key);
            // A code followed by a comma is the start of a list line, "code,Source-Target".
            EXPECT_NE(list.find(code + ","), std::string::npos) << "Pair" << i << " " << key;
        }
    }
    HttpServer http([&](const Request& r) { return service.Handle(r); },
                    [&](const Request& r) { return service.BodyLimit(r); });
    // Port 0 lets the system choose a free port, which Listen returns.
    int port = http.Listen("127.0.0.1", 0);
    // Run serves requests until Stop, so it needs its own thread while the test acts as client.
    std::thread runner([&] { http.Run(); });
    httplib::Client client("127.0.0.1", port);
    for (unsigned s : languages) {
        for (unsigned t : languages) {
            if (s == t) continue;
            // The source bit goes in the low 16 bits and the target bit in the high ones: Russian
            // to English is 2 | 1 << 16 = 65538.
            std::string code = std::to_string(s | (t << 16));
            EXPECT_NE(list.find(code + ","), std::string::npos) << code;
            auto reply = client.Post("/translate",
                                     "appid=1&userid=u&directions=" + code + "&source=Zyxwq",
                                     "application/x-www-form-urlencoded");
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 200) << code << " " << reply->body;
            // The test asks only that the word come back somewhere in the reply, whichever engine
            // or route handled it.
            EXPECT_NE(reply->body.find("Zyxwq"), std::string::npos) << code << " " << reply->body;
        }
    }
    // The service shuts down before the server stops; the thread is joined once Run has returned.
    service.Shutdown();
    http.Stop();
    runner.join();
}

}  // namespace
}  // namespace quill::server
