#include "WordBank.h"

#include <chrono>
#include <ctime>
#include <span>
#include <string_view>

namespace drill {

namespace {

constexpr std::string_view Letters[] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
};

constexpr std::string_view Digits[] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
};

constexpr std::string_view EnglishWords[] = {
    "able",     "acid",   "add",   "agree",  "alcohol",  "amount",  "answer", "apple",
    "ask",      "best",   "big",   "bit",    "camel",    "center",  "cola",   "cool",
    "copy",     "cut",    "cute",  "day",    "drive",    "easy",    "ever",   "excel",
    "feel",     "fight",  "file",  "food",   "free",     "ftp",     "gard",   "gold",
    "good",     "green",  "high",  "inform", "internet", "japan",   "key",    "know",
    "lan",      "left",   "link",  "mount",  "magnetic", "mean",    "method", "midi",
    "mix",      "month",  "net",   "nitro",  "not",      "number",  "out",    "option",
    "paste",    "phone",  "piano", "pizza",  "powder",   "power",   "pure",   "question",
    "reaction", "read",   "run",   "right",  "round",    "sea",     "second", "seek",
    "shift",    "should", "small", "snow",   "sotec",    "sound",   "state",  "station",
    "store",    "take",   "tcp",   "time",   "together", "tokyo",   "top",    "under",
    "utility",  "value",  "venus", "web",    "width",    "windows", "word",   "wether",
    "year",     "yield",  "you",   "zip",
};

constexpr std::string_view KanaWords[] = {
    "たれんと", "ようこそ", "てれび",   "いす",     "たんす",   "はる",     "なつ",     "あき",
    "ふゆ",     "ぱそこん", "ぱんだ",   "といれ",   "あどれす", "てきすと", "ふぁいる", "じゅーす",
    "げーむ",   "わたし",   "どうも",   "よろしく", "そこで",   "あとで",   "これから", "おきる",
    "ごめんね", "そして",   "だから",   "つまり",   "よって",   "ぜったい", "ぷりん",   "おやつ",
    "あげる",   "もらう",   "うに",     "たこ",     "いか",     "はじめ",   "ひとみ",   "ゆず",
    "みかん",   "すいか",   "なす",     "しいたけ", "しました", "かがみ",   "にんにく", "あした",
    "あさって", "きのう",   "たばこ",   "ぶどう",   "こもり",   "ひげそり", "ねずみ",   "いぬ",
    "ねこ",     "ことり",   "あめ",     "はがき",   "まめ",     "いただく", "あそぶ",   "うかぶ",
    "えご",     "さる",     "びーる",   "このあと", "つまみ",   "かお",     "たいよう", "かえる",
    "かぶと",   "くわがた", "むし",     "はな",     "こまる",   "いいよ",   "ぜひとも", "はっぴー",
    "ごじら",   "はんどる", "げんこつ", "ぞくぞく", "うどん",   "そば",     "はやい",   "おそい",
    "もっと",   "それでも", "くじら",   "ゆか",     "かべ",     "ふすま",   "くらげ",   "あさり",
    "しじみ",   "てにす",   "そうじ",   "いくら",
};

constexpr std::string_view KanjiWords[] = {
    "海岸", "砂浜", "木",   "混同", "電車", "野球", "水泳", "音楽", "時計", "別荘", "東京", "福岡",
    "札幌", "大陸", "横断", "歩道", "信号", "電話", "紙",   "現象", "支店", "郵便", "友",   "心",
    "理解", "遊覧", "鎌倉", "室町", "平安", "訪問", "取得", "天使", "魔法", "作曲", "月",   "水",
    "料金", "大学", "高校", "中学", "校庭", "虎",   "年賀", "証明", "鈴木", "田中", "山田", "化粧",
    "焼肉", "金銭", "銀行", "練習", "演歌", "受信", "送信", "起動", "印刷", "携帯", "消費", "需要",
    "関連", "野心", "忍耐", "根性", "愛",   "読書", "川",   "黄金", "画面", "机",   "赤",   "青",
    "緑",   "暴言", "総理", "装備", "攻撃", "阪神", "健康", "安全", "化学", "国語", "社会", "数学",
    "英語", "滅亡", "熱心", "三角", "四角", "付録", "文章", "入力", "類似", "予定", "酸素", "窒素",
    "水素", "魚",   "肉",   "野菜",
};

static_assert(std::size(Letters) == LetterCount);
static_assert(std::size(Digits) == DigitCount);
static_assert(std::size(EnglishWords) == EnglishCount);
static_assert(std::size(KanaWords) == KanaCount);
static_assert(std::size(KanjiWords) == KanjiCount);

// The five blocks in bank order.
constexpr std::span<const std::string_view> Blocks[] = {Letters, Digits, EnglishWords, KanaWords,
                                                        KanjiWords};

struct Block
{
    int first;
    int count;
};

// The kinds that draw from the bank, in order, and the block each draws from.
constexpr std::array<Block, 5> BlockForMode = {{
    {LettersFirst, LetterCount},
    {LettersFirst, LetterCount + DigitCount},
    {EnglishFirst, EnglishCount},
    {KanaFirst, KanaCount},
    {KanjiFirst, KanjiCount},
}};

std::uint64_t SplitMix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace

void FillWordBank(WordBank& bank)
{
    std::size_t i = 0;
    for (const auto block : Blocks)
        for (const std::string_view entry : block)
            bank[i++] = std::string(entry);
}

std::uint32_t SystemTimeOfDay()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return static_cast<std::uint32_t>(
        ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + millis);
}

int DrawIndex(int n, const TimeOfDay& clock)
{
    if (n < 1)
        return 0;
    // Re-seeded for every draw; rejection keeps the draw exactly uniform over 0 … n − 1.
    std::uint64_t state = clock();
    const std::uint64_t range = static_cast<std::uint64_t>(n);
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
    std::uint64_t x = SplitMix64(state);
    while (x >= limit)
        x = SplitMix64(state);
    return static_cast<int>(x % range);
}

int DrawForMode(QuestionKind kind, const TimeOfDay& clock)
{
    const int index = static_cast<int>(kind) - static_cast<int>(QuestionKind::Letters);
    const bool known = index >= 0 && index < static_cast<int>(BlockForMode.size());
    const Block block = BlockForMode[known ? index : 0];
    return block.first + DrawIndex(block.count, clock);
}

} // namespace drill
