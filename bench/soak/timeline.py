"""When each act of the soak happens, in seconds after it starts.

Every act has its own offset within the 5-second rhythm of the button clicks, so no two meet:
a pop-up, the page process's end or a download always finds the page of the last click loaded
and playing, and a sample finds no pop-up, no notice and no page being reloaded on screen.
The first page process end comes in the second minute and the first download in the third, so
a soak of three minutes has every act once.
"""

from dataclasses import dataclass

CLICK_EVERY_S = 5
POPUP_EVERY_S, POPUP_AT_S = 30, 1.0          # open and closed again before the next click
KILL_EVERY_S, KILL_AT_S = 180, 7.0           # 2 s after a click; the reload has 3 s
DOWNLOAD_EVERY_S, DOWNLOAD_AT_S = 300, 12.0  # 2 s after a click; its notice shows for 6 s
SAMPLE_EVERY_S, SAMPLE_AT_S = 60, 23.5       # mid-way between two clicks, after any notice


@dataclass(frozen=True, order=True)
class Act:
    at_s: float
    kind: str   # "click", "popup", "kill", "download" or "sample"
    number: int  # counts acts of one kind from 1


def _every(kind, every_s, first_at_s, duration_s):
    acts, number, at = [], 1, first_at_s
    while at < duration_s:
        acts.append(Act(at, kind, number))
        number, at = number + 1, at + every_s
    return acts


def timeline(duration_s):
    """All acts of a soak of duration_s seconds, in the order they happen."""
    acts = (_every("click", CLICK_EVERY_S, CLICK_EVERY_S, duration_s)
            + _every("popup", POPUP_EVERY_S, POPUP_EVERY_S + POPUP_AT_S, duration_s)
            + _every("kill", KILL_EVERY_S, 60 + KILL_AT_S, duration_s)
            + _every("download", DOWNLOAD_EVERY_S, 120 + DOWNLOAD_AT_S, duration_s)
            + _every("sample", SAMPLE_EVERY_S, SAMPLE_AT_S, duration_s))
    return sorted(acts)
