"""Units and word items, as designs write them."""

from __future__ import annotations

from collections.abc import Sequence

def unit(items: Sequence[str]) -> str:
    return "".join(f"{i}/" for i in items)


def items_of(word, where: str = "words") -> list[str]:
    """A word's items from a list of syllables, "tu-pi-ro" or "tu/pi/ro/".
    A plain string such as "tupiro" is refused: it would be one item."""
    if isinstance(word, str):
        if "/" in word:
            parts = word.split("/")
            parts = parts[:-1] if parts[-1] == "" else parts
        elif "-" in word:
            parts = word.split("-")
        else:
            guess = [word[i:i + 2] for i in range(0, len(word), 2)]  # only an example
            raise ValueError(
                f"{where}: {word!r} would be a word of one item; write its syllables "
                f"as a list (such as {guess}), joined by \"-\" (\"{'-'.join(guess)}\") or as "
                f"a unit (\"{'/'.join(guess)}/\")")
    else:
        parts = [str(i) for i in word]
    for item in parts:
        if not item or any(c in item for c in "/\r\n\x1a"):
            raise ValueError(f"{where}: {word!r} holds an empty item or one with \"/\", a line "
                             "end or the byte 26")
    return parts
