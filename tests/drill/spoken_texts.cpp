// Prints every text the drill can hand to a screen reader, one a line: what it stands for, what
// the window shows and what is said, separated by tabs. check_voice.py reads them through a real
// voice.
#include <cstdio>
#include <string>

#include "Drill.h"
#include "SpokenForms.h"
#include "WordBank.h"

namespace {

void Print(const char* kind, const std::string& shown, const std::string& said)
{
    std::printf("%s\t%s\t%s\n", kind, shown.c_str(), said.c_str());
}

} // namespace

int main()
{
    using namespace drill;
    WordBank bank;
    FillWordBank(bank);
    const struct
    {
        const char* kind;
        int first;
        int count;
    } blocks[] = {
        {"letter", LettersFirst, LetterCount},   {"digit", DigitsFirst, DigitCount},
        {"english", EnglishFirst, EnglishCount}, {"kana", KanaFirst, KanaCount},
        {"kanji", KanjiFirst, KanjiCount},
    };
    for (const auto& block : blocks)
        for (int i = block.first; i < block.first + block.count; ++i)
            Print(block.kind, bank[i], SpokenItem(bank[i]));
    for (int seconds = 1; seconds <= 5; ++seconds)
        Print("caption", SecondsCaption(seconds), SpokenSeconds(seconds));
    for (int count = 10; count <= 50; count += 10)
        Print("caption", QuestionsCaption(count), SpokenQuestionCount(count));
    for (int kind = 1; kind <= 6; ++kind)
        Print("caption", KindCaption(static_cast<QuestionKind>(kind)),
              SpokenKind(static_cast<QuestionKind>(kind)));
    for (Cue cue : {Cue::Off, Cue::Wave, Cue::Beep})
        Print("caption", CueCaption(cue), SpokenCue(cue));
    Print("countdown", "(3秒前)", SpokenCountdown);
    for (int score = 0; score <= 100; ++score)
        Print("score", std::to_string(score) + "点", SpokenScore(score));
    return 0;
}
