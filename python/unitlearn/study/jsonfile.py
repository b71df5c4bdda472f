"""The bytes of study.json and plan.json: `json.dumps(value, indent=1)` and a
line end, made without the json module's encoder in Python (the one it
takes for an indented text), which costs about 1 ms for the bundled study's
manifest and most of a second for a million runs' (its chunks' checksums).

The same layout, written here: each item of a list or a dict on a line of
its own, one space deeper than its brackets; texts as the json module
writes them (ASCII, its escapes); numbers as it writes them.  Anything
else (a key that is not a text, a subclass of a basic type, a type json
turns down) is left to json.dumps whole, so that the bytes, and the errors,
are its own.  The tests compare the two.
"""

from __future__ import annotations

import json
from json.encoder import encode_basestring_ascii

_CONSTANTS = {True: "true", False: "false", None: "null"}


class _Other(Exception):
    """A value this writer leaves to json.dumps."""


def dumps(value) -> bytes:
    """json.dumps(value, indent=1) and a line end, as UTF-8."""
    try:
        text = _text(value, "\n")
    except (_Other, RecursionError):
        text = json.dumps(value, indent=1)
    return (text + "\n").encode("utf-8")


def _float(value: float) -> str:
    if value != value:
        return "NaN"
    if value in (float("inf"), float("-inf")):
        return "Infinity" if value > 0 else "-Infinity"
    return float.__repr__(value)


def _scalar(value) -> str | None:
    kind = type(value)
    if kind is str:
        return encode_basestring_ascii(value)
    if kind is int:
        return int.__repr__(value)
    if kind is float:
        return _float(value)
    if kind is bool or value is None:
        return _CONSTANTS[value]
    return None


def _text(value, newline: str) -> str:
    """`value` as text, its brackets' lines starting with `newline` (a line
    end and the indent of the brackets' depth)."""
    scalar = _scalar(value)
    if scalar is not None:
        return scalar
    kind = type(value)
    inner = newline + " "
    if kind is list or kind is tuple:
        if not value:
            return "[]"
        items = [_scalar(v) for v in value]
        if None in items:
            items = [_text(v, inner) if s is None else s for v, s in zip(value, items)]
        return "[" + inner + ("," + inner).join(items) + newline + "]"
    if kind is dict:
        if not value:
            return "{}"
        if not all(type(k) is str for k in value):
            raise _Other
        return "{" + inner + ("," + inner).join(
            encode_basestring_ascii(k) + ": " + _text(v, inner) for k, v in value.items()) \
            + newline + "}"
    raise _Other
