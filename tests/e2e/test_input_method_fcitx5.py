#!/usr/bin/python3
"""The runs of test_input_method.py through fcitx5 and Mozc instead of ibus:
kana and kanji runs to 100点, a composition open at time-up graded wrong and
dropped, and the same with fcitx5's "Show preedit in application" turned off
(the program restarted so that its input context takes the setting)."""
import os
import sys

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
import test_input_method as im
from fcitx5 import Fcitx5Session


def main():
    args = drive.parse_args()
    checks = drive.Checks("e2e input method, fcitx5")
    with drive.Installed(args.build_dir) as inst, \
            Fcitx5Session(preedit_in_app=True, verbose=args.verbose) as s:

        def keep_outside():
            im.quit_program(s)
            s.set_preedit_in_app(False)
            im.check_ime_ready(s, inst)

        im.run_checks(checks, s, inst, keep_outside,
                      "in fcitx5 (PreeditEnabledByDefault off)")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
