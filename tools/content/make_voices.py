#!/usr/bin/python3
"""Makes the voices of the stories and speakers from the string table's texts, spoken by
espeak-ng and encoded as Ogg Vorbis (oggenc); installs espeak-ng when it is missing.
- assets/sounds/stories/<scene>/<object>.ogg: a story's text;
- assets/sounds/speakers/<object>_<n>_question.ogg, _ante_question.ogg and _goodbye_2.ogg ..
  _goodbye_4.ogg: the lines of a speaker's question n (the repeated question is its lead-in
  followed by the question).
- assets/sounds/notes/<object>.ogg: a note's text.
The lines are the scene files' labels, listed below. Given file names (below assets/sounds/),
only those are made."""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")

# (file below assets/sounds/, voice, labels spoken one after the other)
STORY_VOICE = "en+m3"
MASTER_VOICE = "en+m7"
LINES = [
    ("stories/airship1/captains_letter.ogg", STORY_VOICE, ["airship1_letter_story"]),
    ("speakers/harbour_master_1_question.ogg", MASTER_VOICE, ["square_master_q1"]),
    ("speakers/harbour_master_1_ante_question.ogg", MASTER_VOICE, ["square_master_q1_ante", "square_master_q1"]),
    ("speakers/harbour_master_1_goodbye_2.ogg", MASTER_VOICE, ["square_master_q1_bye2"]),
    ("speakers/harbour_master_1_goodbye_3.ogg", MASTER_VOICE, ["square_master_q1_bye3"]),
    ("speakers/harbour_master_1_goodbye_4.ogg", MASTER_VOICE, ["square_master_q1_bye4"]),
    ("speakers/harbour_master_2_question.ogg", MASTER_VOICE, ["square_master_q2"]),
    ("notes/captain_note.ogg", STORY_VOICE, ["airship1_note_text"]),
    ("notes/crossing_chart.ogg", STORY_VOICE, ["shop_page_text"]),
    ("notes/harbour_letter.ogg", STORY_VOICE, ["station_page_text"]),
]


def ensure_tools():
    if shutil.which("espeak-ng") is None:
        subprocess.run(["apt-get", "install", "-y", "espeak-ng"], check=True)
    if shutil.which("oggenc") is None:
        subprocess.run(["apt-get", "install", "-y", "vorbis-tools"], check=True)


def string_table():
    root = ET.parse(os.path.join(ASSETS, "strings.xml")).getroot()
    texts = {}
    for row in root.iter("Row"):
        cells = [c.find("Data") for c in row.findall("Cell")]
        if len(cells) >= 2 and cells[0] is not None:
            texts[cells[0].text] = (cells[1].text if cells[1] is not None else "") or ""
    return texts


def main():
    ensure_tools()
    texts = string_table()
    with tempfile.TemporaryDirectory() as tmp:
        for out, voice, labels in LINES:
            if sys.argv[1:] and out not in sys.argv[1:]:
                continue
            missing = [l for l in labels if l not in texts]
            if missing:
                sys.exit("make_voices: no text for %s" % ", ".join(missing))
            text = " ".join(texts[l].replace("\n", " ") for l in labels)
            wav = os.path.join(tmp, "line.wav")
            subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-p", "40", "-w", wav, text], check=True)
            path = os.path.join(ASSETS, "sounds", out)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            subprocess.run(["oggenc", "-Q", "-q", "3", "-o", path, wav], check=True)
            print(out)


if __name__ == "__main__":
    main()
