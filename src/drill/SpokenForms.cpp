/*
 * Turns the texts the drill announces into kana by table lookup. Captions go through SaidFrom,
 * which falls back to the caption as shown when a value has no entry. A score is put together from
 * a tens part and a units part. An item is searched among the kanji words; a hit gives its reading
 * and a description of each character, and other items pass through unchanged. The tables are
 * constant, so the functions keep no state, and static_asserts check the kanji tables while
 * compiling.
 */
#include "SpokenForms.h"

#include <array>
#include <cstddef>

namespace drill {

namespace {

struct KanjiReading
{
    std::string_view word;
    std::string_view reading;
};

// One description per character, the same wherever it appears: a common word written with it,
// then a reading of the character (「てがみの かみ」: the かみ of てがみ).
struct CharacterDescription
{
    std::string_view character;
    std::string_view description;
};

// The kanji words, in bank order, with their standard readings.
constexpr KanjiReading KanjiReadings[] = {
    {"海岸", "かいがん"},   {"砂浜", "すなはま"},     {"木", "き"},
    {"混同", "こんどう"},   {"電車", "でんしゃ"},     {"野球", "やきゅう"},
    {"水泳", "すいえい"},   {"音楽", "おんがく"},     {"時計", "とけい"},
    {"別荘", "べっそう"},   {"東京", "とうきょう"},   {"福岡", "ふくおか"},
    {"札幌", "さっぽろ"},   {"大陸", "たいりく"},     {"横断", "おうだん"},
    {"歩道", "ほどう"},     {"信号", "しんごう"},     {"電話", "でんわ"},
    {"紙", "かみ"},         {"現象", "げんしょう"},   {"支店", "してん"},
    {"郵便", "ゆうびん"},   {"友", "とも"},           {"心", "こころ"},
    {"理解", "りかい"},     {"遊覧", "ゆうらん"},     {"鎌倉", "かまくら"},
    {"室町", "むろまち"},   {"平安", "へいあん"},     {"訪問", "ほうもん"},
    {"取得", "しゅとく"},   {"天使", "てんし"},       {"魔法", "まほう"},
    {"作曲", "さっきょく"}, {"月", "つき"},           {"水", "みず"},
    {"料金", "りょうきん"}, {"大学", "だいがく"},     {"高校", "こうこう"},
    {"中学", "ちゅうがく"}, {"校庭", "こうてい"},     {"虎", "とら"},
    {"年賀", "ねんが"},     {"証明", "しょうめい"},   {"鈴木", "すずき"},
    {"田中", "たなか"},     {"山田", "やまだ"},       {"化粧", "けしょう"},
    {"焼肉", "やきにく"},   {"金銭", "きんせん"},     {"銀行", "ぎんこう"},
    {"練習", "れんしゅう"}, {"演歌", "えんか"},       {"受信", "じゅしん"},
    {"送信", "そうしん"},   {"起動", "きどう"},       {"印刷", "いんさつ"},
    {"携帯", "けいたい"},   {"消費", "しょうひ"},     {"需要", "じゅよう"},
    {"関連", "かんれん"},   {"野心", "やしん"},       {"忍耐", "にんたい"},
    {"根性", "こんじょう"}, {"愛", "あい"},           {"読書", "どくしょ"},
    {"川", "かわ"},         {"黄金", "おうごん"},     {"画面", "がめん"},
    {"机", "つくえ"},       {"赤", "あか"},           {"青", "あお"},
    {"緑", "みどり"},       {"暴言", "ぼうげん"},     {"総理", "そうり"},
    {"装備", "そうび"},     {"攻撃", "こうげき"},     {"阪神", "はんしん"},
    {"健康", "けんこう"},   {"安全", "あんぜん"},     {"化学", "かがく"},
    {"国語", "こくご"},     {"社会", "しゃかい"},     {"数学", "すうがく"},
    {"英語", "えいご"},     {"滅亡", "めつぼう"},     {"熱心", "ねっしん"},
    {"三角", "さんかく"},   {"四角", "しかく"},       {"付録", "ふろく"},
    {"文章", "ぶんしょう"}, {"入力", "にゅうりょく"}, {"類似", "るいじ"},
    {"予定", "よてい"},     {"酸素", "さんそ"},       {"窒素", "ちっそ"},
    {"水素", "すいそ"},     {"魚", "さかな"},         {"肉", "にく"},
    {"野菜", "やさい"},
};

// Checks the number of rows only, not that the words equal the bank's. SpokenItem finds a row by
// its word, so a changed kanji word in the bank needs its row changed here too.
static_assert(std::size(KanjiReadings) == KanjiCount);

// Keyed by single character, so one row serves each word using it: 心 is described alike in 心, 野心
// and 熱心. Row order does not matter to the lookup.
constexpr CharacterDescription CharacterDescriptions[] = {
    {"海", "うみの かい"},
    {"岸", "きしの がん"},
    {"砂", "すなばの すな"},
    {"浜", "はまべの はま"},
    {"木", "きのぼりの き"},
    {"混", "まぜるの こん"},
    {"同", "おなじの どう"},
    {"電", "でんきの でん"},
    {"車", "くるまの しゃ"},
    {"野", "のはらの や"},
    {"球", "ちきゅうの きゅう"},
    {"水", "すいようびの すい"},
    {"泳", "およぐの えい"},
    {"音", "おとの おん"},
    {"楽", "たのしいの がく"},
    {"時", "じかんの じ"},
    {"計", "けいさんの けい"},
    {"別", "わかれるの べつ"},
    {"荘", "さんそうの そう"},
    {"東", "ひがしの とう"},
    {"京", "きょうとの きょう"},
    {"福", "こうふくの ふく"},
    {"岡", "おかやまの おか"},
    {"札", "おさつの さつ"},
    {"幌", "ほろばしゃの ほろ"},
    {"大", "おおきいの だい"},
    {"陸", "りくじょうの りく"},
    {"横", "よこの おう"},
    {"断", "ことわるの だん"},
    {"歩", "あるくの ほ"},
    {"道", "みちの どう"},
    {"信", "しんじるの しん"},
    {"号", "ばんごうの ごう"},
    {"話", "はなしの わ"},
    {"紙", "てがみの かみ"},
    {"現", "あらわれるの げん"},
    {"象", "どうぶつの ぞう"},
    {"支", "ささえるの し"},
    {"店", "みせの てん"},
    {"郵", "ゆうそうの ゆう"},
    {"便", "べんりの べん"},
    {"友", "ともだちの とも"},
    {"心", "あんしんの しん"},
    {"理", "りゆうの り"},
    {"解", "かいけつの かい"},
    {"遊", "あそぶの ゆう"},
    {"覧", "てんらんかいの らん"},
    {"鎌", "くさかりがまの かま"},
    {"倉", "そうこの そう"},
    {"室", "きょうしつの しつ"},
    {"町", "したまちの まち"},
    {"平", "たいらの へい"},
    {"安", "やすいの あん"},
    {"訪", "たずねるの ほう"},
    {"問", "もんだいの もん"},
    {"取", "とるの しゅ"},
    {"得", "とくいの とく"},
    {"天", "てんきの てん"},
    {"使", "つかうの し"},
    {"魔", "あくまの ま"},
    {"法", "ほうほうの ほう"},
    {"作", "つくるの さく"},
    {"曲", "まがるの きょく"},
    {"月", "みかづきの つき"},
    {"料", "りょうりの りょう"},
    {"金", "おかねの きん"},
    {"学", "まなぶの がく"},
    {"高", "たかいの こう"},
    {"校", "がっこうの こう"},
    {"中", "まんなかの なか"},
    {"庭", "にわの てい"},
    {"虎", "どうぶつの とら"},
    {"年", "としの ねん"},
    {"賀", "がしょうの が"},
    {"証", "しょうこの しょう"},
    {"明", "あかるいの めい"},
    {"鈴", "すずむしの すず"},
    {"田", "たんぼの た"},
    {"山", "やまのぼりの やま"},
    {"化", "おばけの け"},
    {"粧", "けしょうひんの しょう"},
    {"焼", "やきいもの やき"},
    {"肉", "ぎゅうにくの にく"},
    {"銭", "こぜにの ぜに"},
    {"銀", "ぎんいろの ぎん"},
    {"行", "いくの こう"},
    {"練", "くんれんの れん"},
    {"習", "ならうの しゅう"},
    {"演", "えんそうの えん"},
    {"歌", "うたの か"},
    {"受", "うけるの じゅ"},
    {"送", "おくるの そう"},
    {"起", "おきるの き"},
    {"動", "うごくの どう"},
    {"印", "しるしの いん"},
    {"刷", "いんさつきの さつ"},
    {"携", "たずさえるの けい"},
    {"帯", "おびの たい"},
    {"消", "けすの しょう"},
    {"費", "ひようの ひ"},
    {"需", "ひつじゅひんの じゅ"},
    {"要", "かなめの よう"},
    {"関", "げんかんの かん"},
    {"連", "つれるの れん"},
    {"忍", "にんじゃの にん"},
    {"耐", "たえるの たい"},
    {"根", "ねっこの こん"},
    {"性", "せいかくの せい"},
    {"愛", "あいじょうの あい"},
    {"読", "よむの どく"},
    {"書", "かくの しょ"},
    {"川", "おがわの かわ"},
    {"黄", "きいろの おう"},
    {"画", "がようしの が"},
    {"面", "おめんの めん"},
    {"机", "べんきょうづくえの つくえ"},
    {"赤", "あかちゃんの あか"},
    {"青", "あおぞらの あお"},
    {"緑", "みどりいろの みどり"},
    {"暴", "あばれるの ぼう"},
    {"言", "いうの げん"},
    {"総", "そうりだいじんの そう"},
    {"装", "ふくそうの そう"},
    {"備", "そなえるの び"},
    {"攻", "せめるの こう"},
    {"撃", "うつの げき"},
    {"阪", "おおさかの さか"},
    {"神", "かみさまの かみ"},
    {"健", "すこやかの けん"},
    {"康", "けんこうの こう"},
    {"全", "ぜんぶの ぜん"},
    {"国", "くにの こく"},
    {"語", "ものがたりの ご"},
    {"社", "じんじゃの しゃ"},
    {"会", "あうの かい"},
    {"数", "かずの すう"},
    {"英", "えいゆうの えい"},
    {"滅", "ほろびるの めつ"},
    {"亡", "なくなるの ぼう"},
    {"熱", "あついの ねつ"},
    {"三", "みっつの さん"},
    {"角", "つのの かく"},
    {"四", "よっつの し"},
    {"付", "つけるの ふ"},
    {"録", "きろくの ろく"},
    {"文", "さくぶんの ぶん"},
    {"章", "だいいっしょうの しょう"},
    {"入", "はいるの にゅう"},
    {"力", "ちからの りょく"},
    {"類", "しゅるいの るい"},
    {"似", "にるの じ"},
    {"予", "よほうの よ"},
    {"定", "さだめるの てい"},
    {"酸", "すっぱいの さん"},
    {"素", "すなおの そ"},
    {"窒", "ちっそくの ちつ"},
    {"魚", "さかなやの さかな"},
    {"菜", "なのはなの な"},
};

// The UTF-8 character starting at byte i of text.
constexpr std::string_view CharacterAt(std::string_view text, std::size_t i)
{
    // The cast matters where char is signed: a lead byte from 0x80 up would be negative and pass
    // as a one-byte character.
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 紙 starts with 0xE7, which is below 0xF0, so it takes 3
    // bytes. Index i must stand on the start of a character; a continuation byte would be taken
    // for a two-byte lead.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return text.substr(i, length);
}

// Linear search for one whole character. The pointer refers to the constant table, so it stays
// valid; null means there is no row.
constexpr const CharacterDescription* DescriptionOf(std::string_view character)
{
    for (const CharacterDescription& row : CharacterDescriptions)
        if (row.character == character)
            return &row;
    return nullptr;
}

// Walks the words with the same character steps as SpokenItem, so what passes here is what is
// looked up at run time.
constexpr bool EveryCharacterDescribed()
{
    for (const KanjiReading& row : KanjiReadings)
        for (std::size_t i = 0; i < row.word.size(); i += CharacterAt(row.word, i).size())
            if (!DescriptionOf(CharacterAt(row.word, i)))
                return false;
    return true;
}

// Two characters told alike would leave the listener guessing between them.
constexpr bool DescriptionsDistinct()
{
    // Compares each pair of rows once. Whole descriptions are compared, so two characters may
    // share a reading: 校 and 康 both end in こう but differ in the word before it. A repeated
    // character would also leave its second row unreachable, as DescriptionOf returns the first.
    for (std::size_t a = 0; a < std::size(CharacterDescriptions); ++a)
        for (std::size_t b = a + 1; b < std::size(CharacterDescriptions); ++b)
            if (CharacterDescriptions[a].character == CharacterDescriptions[b].character ||
                CharacterDescriptions[a].description == CharacterDescriptions[b].description)
                return false;
    return true;
}

// SpokenItem dereferences DescriptionOf's result without a null check and relies on this. A kanji
// word with an undescribed character stops the build.
static_assert(EveryCharacterDescribed());
static_assert(DescriptionsDistinct());

// Indexed by seconds − 1, for the 1 to 5 seconds the selector steps through.
constexpr std::array<const char*, 5> SecondsSaid = {"いちびょう", "にびょう", "さんびょう",
                                                    "よんびょう", "ごびょう"};
// Indexed by count / 10 − 1, for 10 to 50 questions in steps of ten.
constexpr std::array<const char*, 5> QuestionCountSaid = {
    "じゅうもん", "にじゅうもん", "さんじゅうもん", "よんじゅうもん", "ごじゅうもん"};
// In the order of QuestionKind, whose first value is 1, so the index is the kind minus Letters.
constexpr std::array<const char*, 6> KindSaid = {"えい", "えいすう", "えいたん",
                                                 "かな", "かんじ",   "ふくしゅう"};
// OFF, ON1, ON2 in katakana and kana numbers, which espeak-ng's Japanese voice reads as
// Japanese; the letters themselves it would spell out in English.
constexpr std::array<const char*, 3> CueSaid = {"オフ", "オンいち", "オンに"};

// 点 after a units digit, and the tens: 8 点 is はってん, 10 点 じゅってん (the sound changes of
// 点 after いち, はち and じゅう).
constexpr std::array<const char*, 10> UnitsWithTen = {
    "",       "いってん", "にてん",   "さんてん", "よんてん",
    "ごてん", "ろくてん", "ななてん", "はってん", "きゅうてん",
};
// Whole tens including 点, indexed by score / 10; entry 0 serves the score 0.
constexpr std::array<const char*, 10> TensWithTen = {
    "れいてん",     "じゅってん",     "にじゅってん",   "さんじゅってん", "よんじゅってん",
    "ごじゅってん", "ろくじゅってん", "ななじゅってん", "はちじゅってん", "きゅうじゅってん",
};
// Tens that a units digit follows, so without 点. Entry 0 is empty, which leaves the scores 1 to 9
// with their units part alone.
constexpr std::array<const char*, 10> Tens = {
    "",         "じゅう",     "にじゅう",   "さんじゅう", "よんじゅう",
    "ごじゅう", "ろくじゅう", "ななじゅう", "はちじゅう", "きゅうじゅう",
};

// The index is checked against the table's own size on both sides, so callers may pass a computed
// index that is negative or too large and get the shown text back.
template <std::size_t N>
std::string SaidFrom(const std::array<const char*, N>& table, int index, const std::string& shown)
{
    return index >= 0 && index < static_cast<int>(N) ? table[index] : shown;
}

} // namespace

// 3 seconds reads index 2, さんびょう; 6 would give index 5, past the end, and come back as 「6秒」.
std::string SpokenSeconds(int seconds)
{
    return SaidFrom(SecondsSaid, seconds - 1, SecondsCaption(seconds));
}

std::string SpokenQuestionCount(int count)
{
    // Without this test the division would round 25 down to index 1 and announce it as twenty. A
    // count of 0 passes the test, but its index of −1 leads to the caption as well.
    if (count % 10 != 0)
        return QuestionsCaption(count);
    return SaidFrom(QuestionCountSaid, count / 10 - 1, QuestionsCaption(count));
}

std::string SpokenKind(QuestionKind kind)
{
    return SaidFrom(KindSaid, static_cast<int>(kind) - static_cast<int>(QuestionKind::Letters),
                    KindCaption(kind));
}

std::string SpokenCue(Cue cue)
{
    return SaidFrom(CueSaid, static_cast<int>(cue), CueCaption(cue));
}

std::string SpokenScore(int score)
{
    // 100 has to be taken out before the tables are used: 100 / 10 is 10, one past their last
    // index.
    if (score == 100)
        return "ひゃくてん";
    // Keeps both table indexes below within 0 to 9; a score outside the range is given in digits.
    if (score < 0 || score > 100)
        return std::to_string(score) + "点";
    // Whole tens have their own table because the sound change falls on the ten itself: 70 is
    // ななじゅってん, not ななじゅう with 点 added.
    if (score % 10 == 0)
        return TensWithTen[score / 10];
    // 78 joins Tens[7], ななじゅう, and UnitsWithTen[8], はってん. The units digit is not 0 here, so the
    // empty first entry of UnitsWithTen is not reached.
    return std::string(Tens[score / 10]) + UnitsWithTen[score % 10];
}

std::string SpokenItem(std::string_view item)
{
    for (const KanjiReading& row : KanjiReadings) {
        // The whole item must match, so a longer text that merely contains a kanji word is not
        // expanded.
        if (row.word != item)
            continue;
        std::string said(row.reading);
        said += "。";
        // Steps by each character's byte length: 海岸 is visited at bytes 0 and 3 and becomes
        // 「かいがん。うみの かい、きしの がん」.
        for (std::size_t i = 0; i < row.word.size(); i += CharacterAt(row.word, i).size()) {
            if (i != 0)
                said += "、";
            said += DescriptionOf(CharacterAt(row.word, i))->description;
        }
        return said;
    }
    // No row matched: the item is returned as it stands, which also holds for an empty one.
    return std::string(item);
}

} // namespace drill
