#include "Drill.h"

#include <utility>

#include "DrillHost.h"
#include "SpokenForms.h"

namespace drill {

namespace {

constexpr std::array<const char*, 6> KindCaptions = {"英", "英数", "英単", "かな", "漢字", "復習"};
constexpr std::array<const char*, 3> CueCaptions = {"OFF", "ON1", "ON2"};

constexpr int MaxSeconds = 5;
constexpr int QuestionStep = 10;
constexpr int MaxQuestions = 50;

template <std::size_t N> std::string CaptionFrom(const std::array<const char*, N>& table, int index)
{
    return index >= 0 && index < static_cast<int>(N) ? table[index] : "";
}

} // namespace

std::string SecondsCaption(int seconds)
{
    return std::to_string(seconds) + "秒";
}

std::string QuestionsCaption(int count)
{
    return std::to_string(count) + "問";
}

std::string KindCaption(QuestionKind kind)
{
    return CaptionFrom(KindCaptions,
                       static_cast<int>(kind) - static_cast<int>(QuestionKind::Letters));
}

std::string CueCaption(Cue cue)
{
    return CaptionFrom(CueCaptions, static_cast<int>(cue));
}

int ScorePercent(int correct, int graded)
{
    return graded > 0 ? 100 * correct / graded : 0;
}

Drill::Drill(DrillHost& host, TimeOfDay clock) : host_(host), clock_(std::move(clock))
{
    FillWordBank(bank_);
}

void Drill::ShowSettings()
{
    host_.SetCaption(Button::StartStop, state_.Phase == PhaseIdle ? StartCaption : StopCaption);
    host_.SetCaption(Button::Seconds, SecondsCaption(state_.SecondsPerQuestion));
    host_.SetCaption(Button::Questions, QuestionsCaption(state_.QuestionCount));
    host_.SetCaption(Button::Kind, KindCaption(state_.DrillMode));
    host_.SetCaption(Button::Cue, CueCaption(state_.SoundMode));
}

void Drill::Tick()
{
    switch (state_.Phase) {
    case PhaseIdle:
        return;
    case PhaseStartRequested:
        StartCountdown();
        return;
    case PhaseCountdown3:
        host_.SetQuestionText("(2秒前)");
        state_.Phase = PhaseCountdown2;
        return;
    case PhaseCountdown2:
        host_.SetQuestionText("(1秒前)");
        state_.Phase = PhaseCountdown1;
        return;
    case PhaseCountdown1:
        PresentFirst();
        return;
    default:
        break;
    }
    // An item is up and Phase − 1 items have been shown; this tick grades the last of them. The
    // run ends once the graded items reach the question count, also when the count was lowered
    // below them during the run.
    const int graded = state_.Phase - 1;
    Grade();
    if (graded >= state_.QuestionCount)
        Finish(graded);
    else
        Present();
}

void Drill::StartOrStop()
{
    if (state_.Phase == PhaseIdle) {
        // The visible start comes with the next tick.
        state_.Phase = PhaseStartRequested;
        return;
    }
    state_.Phase = PhaseIdle;
    host_.SetQuestionText("");
    host_.SetCaption(Button::StartStop, StartCaption);
    host_.SetTimerInterval(IdleIntervalMs);
}

void Drill::StartCountdown()
{
    host_.SetCaption(Button::StartStop, StopCaption);
    state_.CorrectCount = 0;
    host_.SetScoreText("");
    if (!host_.SetTimerInterval(IdleIntervalMs))
        return;
    PlayCue();
    host_.SetQuestionText("(3秒前)");
    host_.Announce(SpokenCountdown);
    state_.Phase = PhaseCountdown3;
}

void Drill::PresentFirst()
{
    // The pace is read here only, so a change during the countdown still sets this run's pace.
    if (!host_.SetTimerInterval(state_.SecondsPerQuestion * 1000))
        return;
    // The missed words of the last run stay until a new run of kinds 1 to 5 shows its first
    // item; a review run keeps adding to them.
    if (state_.MissCount != 0 && state_.DrillMode != QuestionKind::Review)
        ClearMissedWords();
    Present();
}

void Drill::Present()
{
    host_.FocusAnswer();
    if (state_.DrillMode == QuestionKind::Review) {
        state_.PickIndex = 1 + DrawIndex(state_.MissCount, clock_);
        state_.CurrentWord = state_.MissedWords[state_.PickIndex];
    } else {
        state_.PickIndex = DrawForMode(state_.DrillMode, clock_);
        state_.CurrentWord = bank_[state_.PickIndex];
    }
    PlayCue();
    host_.SetQuestionText(state_.CurrentWord);
    host_.Announce(SpokenItem(state_.CurrentWord));
    ++state_.Phase;
}

void Drill::Grade()
{
    // Exact comparison of the whole string: no trimming, no case folding, no normalisation.
    if (host_.AnswerText() == state_.CurrentWord) {
        ++state_.CorrectCount;
    } else if (state_.MissCount < MissedWordsCapacity) {
        // With every slot taken a further miss still counts as wrong but is not recorded.
        ++state_.MissCount;
        state_.MissedWords[state_.MissCount] = state_.CurrentWord;
    }
    host_.ClearAnswer();
}

void Drill::Finish(int graded)
{
    state_.Score = ScorePercent(state_.CorrectCount, graded);
    host_.SetScoreText(std::to_string(state_.Score) + "点");
    host_.Announce(SpokenScore(state_.Score));
    if (!host_.SetTimerInterval(IdleIntervalMs))
        return;
    state_.Phase = PhaseIdle;
    host_.SetQuestionText("");
    host_.SetCaption(Button::StartStop, StartCaption);
}

void Drill::ClearMissedWords()
{
    state_.MissCount = 0;
    for (auto& word : state_.MissedWords)
        word.clear();
}

void Drill::SelectSeconds()
{
    int& seconds = state_.SecondsPerQuestion;
    seconds = seconds >= MaxSeconds ? 1 : seconds + 1;
    ShowChoice(Button::Seconds, SecondsCaption(seconds), SpokenSeconds(seconds));
}

void Drill::SelectQuestionCount()
{
    int& count = state_.QuestionCount;
    count = count >= MaxQuestions ? QuestionStep : count + QuestionStep;
    ShowChoice(Button::Questions, QuestionsCaption(count), SpokenQuestionCount(count));
}

void Drill::SelectKind()
{
    QuestionKind& kind = state_.DrillMode;
    if (kind == QuestionKind::Kanji)
        // Review is offered only while there are missed words to draw from.
        kind = state_.MissCount != 0 ? QuestionKind::Review : QuestionKind::Letters;
    else if (kind == QuestionKind::Review)
        kind = QuestionKind::Letters;
    else
        kind = static_cast<QuestionKind>(static_cast<int>(kind) + 1);
    ShowChoice(Button::Kind, KindCaption(kind), SpokenKind(kind));
}

void Drill::SelectCue()
{
    Cue& cue = state_.SoundMode;
    cue = cue == Cue::Beep ? Cue::Off : static_cast<Cue>(static_cast<int>(cue) + 1);
    ShowChoice(Button::Cue, CueCaption(cue), SpokenCue(cue));
    // Each cue is previewed once when chosen.
    PlayCue();
}

void Drill::ShowChoice(Button button, const std::string& caption, const std::string& spoken)
{
    host_.SetCaption(button, caption);
    host_.Announce(spoken);
}

void Drill::PlayCue()
{
    if (state_.SoundMode == Cue::Wave)
        PlayWave();
    else if (state_.SoundMode == Cue::Beep)
        PlayBeep();
}

void Drill::PlayWave()
{
    host_.StartCue();
}

void Drill::PlayBeep()
{
    host_.RingBell();
}

} // namespace drill
