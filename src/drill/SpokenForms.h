#pragma once

#include <string>
#include <string_view>

#include "Drill.h"

namespace drill {

// What a screen reader is given for each text the drill announces: the text as it is said, in
// kana, so that any Japanese voice reads it right. espeak-ng's Japanese voice, the desktop's
// default, reads kana well but says every kanji as "Chinese letter". Latin letters and digits
// stay only where the item itself is a letter, a digit or an English word.

// 「さんびょう」, 「にじゅうもん」, 「えいすう」, 「オンいち」: the selectors' captions as said.
std::string SpokenSeconds(int seconds);
std::string SpokenQuestionCount(int count);
std::string SpokenKind(QuestionKind kind);
std::string SpokenCue(Cue cue);

// The score 0 … 100 with 点 as said: 「れいてん」, 「いってん」, 「ななじゅってん」,
// 「ひゃくてん」.
std::string SpokenScore(int score);

// The start of the countdown, said once (see Drill.h).
inline constexpr const char* SpokenCountdown = "さんびょうまえ";

// An item as said. A kanji word is its reading followed by a description of each character,
// naming a common word written with it, the way Japanese screen readers tell homophones apart:
// 「かみ。てがみの かみ」 for 紙, not 神 or 髪. Kana, letters, digits and English words are said
// as they are.
std::string SpokenItem(std::string_view item);

} // namespace drill
