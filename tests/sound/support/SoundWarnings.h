#pragma once

// Counts the warnings of the sound code (category porumin.sound), passing every message on.
namespace SoundWarnings {

void install();
void uninstall();
int count();
void reset();

} // namespace SoundWarnings
