#pragma once

#include <array>
#include <string>

#include "WordBank.h"

namespace drill {

class DrillHost;
enum class Button;

// Values of DrillState::Phase.
inline constexpr int PhaseIdle = 255;
inline constexpr int PhaseStartRequested = 243;
inline constexpr int PhaseCountdown3 = 241;
inline constexpr int PhaseCountdown2 = 240;
inline constexpr int PhaseCountdown1 = 1;
// From 2 upward: one more than the number of items shown so far in the run.

// The cue choices, in the order the cue button steps through them: none, the recorded sound, the
// desktop's bell.
enum class Cue
{
    Off,
    Wave,
    Beep
};

// Slots 1 … MissedWordsCapacity of MissedWords hold the missed words; slot 0 is never used.
inline constexpr int MissedWordsCapacity = 99;

inline constexpr int IdleIntervalMs = 1000;

// The one record of the drill's settings and counters. A run starts from whatever the runs
// before it left here.
struct DrillState
{
    int SecondsPerQuestion = 2;
    int QuestionCount = 10;
    QuestionKind DrillMode = QuestionKind::Letters;
    Cue SoundMode = Cue::Off;
    int Phase = PhaseIdle;
    int CorrectCount = 0;
    int MissCount = 0;
    std::array<std::string, MissedWordsCapacity + 1> MissedWords{};
    std::string CurrentWord;
    int PickIndex = 0;
    int Score = 0;
};

// Captions of the settings, as the buttons show them.
std::string SecondsCaption(int seconds);
std::string QuestionsCaption(int count);
std::string KindCaption(QuestionKind kind);
std::string CueCaption(Cue cue);
inline constexpr const char* StartCaption = "スタート";
inline constexpr const char* StopCaption = "ストップ";

// Whole percentage, remainder dropped: 29 of 50 is 58.
int ScorePercent(int correct, int graded);

// The drill run and its settings, driven from outside: Tick by the window's timer, the other
// operations by its buttons and function keys.
//
// For a user who drills by ear it announces, once each and in their spoken forms
// (SpokenForms.h): every item as it appears, the start of the countdown, the score, and the
// caption a selector has just chosen. Not the start and stop caption (the user has just pressed
// that key and knows), nor the captions written at start-up. The countdown is said once, not
// every second: a screen reader finishes one message before the next, and "(2秒前)" and
// "(1秒前)" would still be queued when the first item comes, delaying the one text that is timed.
class Drill
{
public:
    Drill(DrillHost& host, TimeOfDay clock = SystemTimeOfDay);

    const DrillState& State() const { return state_; }
    const WordBank& Bank() const { return bank_; }

    // Writes the five captions for the settings now in force.
    void ShowSettings();

    void Tick();
    void StartOrStop();

    void SelectSeconds();
    void SelectQuestionCount();
    void SelectKind();
    void SelectCue();

    void PlayCue();
    void PlayWave();
    void PlayBeep();

private:
    void StartCountdown();
    void PresentFirst();
    void Present();
    void Grade();
    void Finish(int graded);
    void ClearMissedWords();
    // A selector's new caption, shown, and announced as said.
    void ShowChoice(Button button, const std::string& caption, const std::string& spoken);

    DrillHost& host_;
    TimeOfDay clock_;
    WordBank bank_{};
    DrillState state_{};
};

} // namespace drill
