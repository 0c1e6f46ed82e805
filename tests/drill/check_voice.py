#!/usr/bin/python3
"""Every text the drill can say, read by espeak-ng's Japanese voice, the
desktop's default: none may come out as "Chinese letter" (a kanji the voice
has no reading for) or fall back to English, except the letters and English
words, which the voice spells in English as a typist needs.

    check_voice.py SPOKEN_TEXTS [READINGS_DIR]

SPOKEN_TEXTS is the program that prints the texts; with READINGS_DIR (the
e2e harness, which holds romaji.py), each kanji item's reading must also be
the one the e2e typist types.

espeak-ng -x prints phonemes; a switch of language shows as "(en)" … "(ja)",
and "Chinese letter" as the English phonemes of those words.
"""
import concurrent.futures
import shutil
import subprocess
import sys

CHINESE_LETTER = "tS'aIni:z"
ENGLISH = "(en)"
LATIN_KINDS = ("letter", "english")


def phonemes(text):
    out = subprocess.run(["espeak-ng", "-v", "ja", "-q", "-x", text], capture_output=True,
                         text=True, check=True, stdin=subprocess.DEVNULL)
    return " ".join(out.stdout.split())


def main():
    if not shutil.which("espeak-ng"):
        print("espeak-ng is not installed (Debian package espeak-ng)")
        return 1
    texts = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout
    rows = [line.split("\t") for line in texts.splitlines()]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        read = list(pool.map(phonemes, [said for _, _, said in rows]))
    faults = []
    spelled = 0
    for (kind, shown, said), voice in zip(rows, read):
        if not voice:
            faults.append("%s %s: %r is read as nothing" % (kind, shown, said))
        if CHINESE_LETTER in voice:
            faults.append("%s %s: %r is read as Chinese letter: %s" % (kind, shown, said, voice))
        elif ENGLISH in voice and kind not in LATIN_KINDS:
            faults.append("%s %s: %r falls back to English: %s" % (kind, shown, said, voice))
        spelled += kind in LATIN_KINDS and ENGLISH in voice
    if len(sys.argv) > 2:
        sys.path.insert(0, sys.argv[2])
        from romaji import READINGS
        kanji = {shown: said.split("。")[0] for kind, shown, said in rows if kind == "kanji"}
        if set(kanji) != set(READINGS):
            faults.append("kanji items differ from the typist's: %r"
                          % sorted(set(kanji) ^ set(READINGS)))
        for item, reading in kanji.items():
            if item in READINGS and READINGS[item] != reading:
                faults.append("%s is said %s but typed %s" % (item, reading, READINGS[item]))
    for fault in faults:
        print(fault)
    kinds = sorted({kind for kind, _, _ in rows})
    print("%d texts (%s) read by espeak-ng -v ja; %d letters and English words in English; "
          "%d faults" % (len(rows), ", ".join(kinds), spelled, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
