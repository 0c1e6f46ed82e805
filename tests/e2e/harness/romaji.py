"""How a person types the drill's kana and kanji items: romaji for Mozc.

romaji("はっぴー") == "happi-"; READINGS maps each kanji item to the hiragana
reading typed before converting it, and SPACES how many spaces then bring the
item up in the installed Mozc.
"""
import subprocess

_BASIC = {
    "あ": "a", "い": "i", "う": "u", "え": "e", "お": "o",
    "か": "ka", "き": "ki", "く": "ku", "け": "ke", "こ": "ko",
    "さ": "sa", "し": "si", "す": "su", "せ": "se", "そ": "so",
    "た": "ta", "ち": "ti", "つ": "tu", "て": "te", "と": "to",
    "な": "na", "に": "ni", "ぬ": "nu", "ね": "ne", "の": "no",
    "は": "ha", "ひ": "hi", "ふ": "hu", "へ": "he", "ほ": "ho",
    "ま": "ma", "み": "mi", "む": "mu", "め": "me", "も": "mo",
    "や": "ya", "ゆ": "yu", "よ": "yo",
    "ら": "ra", "り": "ri", "る": "ru", "れ": "re", "ろ": "ro",
    "わ": "wa", "を": "wo",
    "が": "ga", "ぎ": "gi", "ぐ": "gu", "げ": "ge", "ご": "go",
    "ざ": "za", "じ": "zi", "ず": "zu", "ぜ": "ze", "ぞ": "zo",
    "だ": "da", "ぢ": "di", "づ": "du", "で": "de", "ど": "do",
    "ば": "ba", "び": "bi", "ぶ": "bu", "べ": "be", "ぼ": "bo",
    "ぱ": "pa", "ぴ": "pi", "ぷ": "pu", "ぺ": "pe", "ぽ": "po",
    "ゔ": "vu",
    "ぁ": "xa", "ぃ": "xi", "ぅ": "xu", "ぇ": "xe", "ぉ": "xo",
    "ゃ": "xya", "ゅ": "xyu", "ょ": "xyo", "ゎ": "xwa", "っ": "xtu",
    "ー": "-",
}

# A consonant kana followed by a small ya/yu/yo or a small vowel.
_PAIRS = {
    "ゃ": "ya", "ゅ": "yu", "ょ": "yo",
}
_PAIR_STEMS = {"き": "k", "ぎ": "g", "に": "n", "ひ": "h", "び": "b", "ぴ": "p",
               "み": "m", "り": "r", "し": "s", "じ": "z", "ち": "t", "ぢ": "d"}
_DIGRAPHS = {
    "じゃ": "ja", "じゅ": "ju", "じょ": "jo", "じぇ": "je",
    "しぇ": "sye", "ちぇ": "tye",
    "ふぁ": "fa", "ふぃ": "fi", "ふぇ": "fe", "ふぉ": "fo",
    "てぃ": "thi", "でぃ": "dhi", "とぅ": "twu", "どぅ": "dwu",
    "うぃ": "wi", "うぇ": "we", "ゔぁ": "va", "ゔぃ": "vi", "ゔぇ": "ve", "ゔぉ": "vo",
}


def _syllables(kana):
    """Split hiragana into typed units, each (kana, romaji)."""
    out = []
    i = 0
    while i < len(kana):
        pair = kana[i:i + 2]
        if pair in _DIGRAPHS:
            out.append((pair, _DIGRAPHS[pair]))
            i += 2
        elif len(pair) == 2 and pair[1] in _PAIRS and pair[0] in _PAIR_STEMS:
            out.append((pair, _PAIR_STEMS[pair[0]] + _PAIRS[pair[1]]))
            i += 2
        elif kana[i] == "ん":
            out.append(("ん", "nn"))
            i += 1
        elif kana[i] in _BASIC:
            out.append((kana[i], _BASIC[kana[i]]))
            i += 1
        else:
            raise ValueError("no romaji for %r in %r" % (kana[i], kana))
    return out


def romaji(kana):
    """Romaji that Mozc turns into exactly this hiragana.

    ん is always "nn" (a single n before a vowel, y or n would join it); a
    small っ before a consonant doubles that consonant, elsewhere it is "xtu".
    """
    units = _syllables(kana)
    typed = []
    for k, (unit, roma) in enumerate(units):
        if unit == "っ" and k + 1 < len(units):
            nxt = units[k + 1][1]
            if nxt[0] not in "aiueon-x":
                typed.append(nxt[0])
                continue
        typed.append(roma)
    return "".join(typed)


# The reading typed for each kanji item before converting it with space.
READINGS = {
    "海岸": "かいがん", "砂浜": "すなはま", "木": "き", "混同": "こんどう",
    "電車": "でんしゃ", "野球": "やきゅう", "水泳": "すいえい", "音楽": "おんがく",
    "時計": "とけい", "別荘": "べっそう", "東京": "とうきょう", "福岡": "ふくおか",
    "札幌": "さっぽろ", "大陸": "たいりく", "横断": "おうだん", "歩道": "ほどう",
    "信号": "しんごう", "電話": "でんわ", "紙": "かみ", "現象": "げんしょう",
    "支店": "してん", "郵便": "ゆうびん", "友": "とも", "心": "こころ",
    "理解": "りかい", "遊覧": "ゆうらん", "鎌倉": "かまくら", "室町": "むろまち",
    "平安": "へいあん", "訪問": "ほうもん", "取得": "しゅとく", "天使": "てんし",
    "魔法": "まほう", "作曲": "さっきょく", "月": "つき", "水": "みず",
    "料金": "りょうきん", "大学": "だいがく", "高校": "こうこう", "中学": "ちゅうがく",
    "校庭": "こうてい", "虎": "とら", "年賀": "ねんが", "証明": "しょうめい",
    "鈴木": "すずき", "田中": "たなか", "山田": "やまだ", "化粧": "けしょう",
    "焼肉": "やきにく", "金銭": "きんせん", "銀行": "ぎんこう", "練習": "れんしゅう",
    "演歌": "えんか", "受信": "じゅしん", "送信": "そうしん", "起動": "きどう",
    "印刷": "いんさつ", "携帯": "けいたい", "消費": "しょうひ", "需要": "じゅよう",
    "関連": "かんれん", "野心": "やしん", "忍耐": "にんたい", "根性": "こんじょう",
    "愛": "あい", "読書": "どくしょ", "川": "かわ", "黄金": "おうごん",
    "画面": "がめん", "机": "つくえ", "赤": "あか", "青": "あお",
    "緑": "みどり", "暴言": "ぼうげん", "総理": "そうり", "装備": "そうび",
    "攻撃": "こうげき", "阪神": "はんしん", "健康": "けんこう", "安全": "あんぜん",
    "化学": "かがく", "国語": "こくご", "社会": "しゃかい", "数学": "すうがく",
    "英語": "えいご", "滅亡": "めつぼう", "熱心": "ねっしん", "三角": "さんかく",
    "四角": "しかく", "付録": "ふろく", "文章": "ぶんしょう", "入力": "にゅうりょく",
    "類似": "るいじ", "予定": "よてい", "酸素": "さんそ", "窒素": "ちっそ",
    "水素": "すいそ", "魚": "さかな", "肉": "にく", "野菜": "やさい",
}

# How many presses of space bring each item up when Mozc converts its reading;
# items not listed come first.  The sessions turn Mozc's history learning off
# (session.MOZC_CONFIG), so the count is the same every time; it differs
# between Mozc dictionaries, so the counts are kept for each, and the installed
# one's are used.
SPACES_BY_MOZC = {
    "2.28": {  # Debian 12
        "木": 2, "紙": 3, "現象": 2, "支店": 2, "校庭": 5, "虎": 2, "年賀": 2,
        "鈴木": 2, "川": 3, "化学": 2, "四角": 3,
    },
    "2.29": {  # Debian 13
        "木": 2, "紙": 3, "演歌": 2, "支店": 2, "校庭": 5, "虎": 2, "年賀": 2,
        "鈴木": 2, "川": 2, "化学": 2, "四角": 3,
    },
}


def installed_mozc():
    """The installed Mozc's major.minor version (ibus-mozc and fcitx5-mozc
    both convert through mozc-server), or None."""
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "mozc-server"],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL)
    except OSError:
        return None
    return ".".join(out.stdout.split(".")[:2]) if out.returncode == 0 else None


MOZC = installed_mozc()
# A Mozc not listed gets the newest counts; test_kanji_readings then says where
# each item it misses comes up.
SPACES_FOR = MOZC if MOZC in SPACES_BY_MOZC else max(
    SPACES_BY_MOZC, key=lambda v: tuple(int(n) for n in v.split(".")))
SPACES = SPACES_BY_MOZC[SPACES_FOR]
