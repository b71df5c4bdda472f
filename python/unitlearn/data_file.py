"""A run's data file as check sees it: its characters counted without
reading it whole, and never opened when that could wait or never end.

A regular file's size comes from the file system, and at most the
characters a run could read (16,777,216 and one) are looked at, for the
byte 26 that would end the stream sooner and for what the stream holds.  A
named pipe (opening it waits for a writer) or a device (/dev/zero never
ends) is not opened at all.
"""

from __future__ import annotations

import os
import stat
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from .params import longest_stream

_CHUNK = 1 << 20


@dataclass
class DataFile:
    """What check knows of a run's data file without reading it whole.

    `characters`: the characters of the stream (up to a byte 26, which ends
    it), None when they cannot be counted; `looked_at`: the bytes looked at
    (the first `characters`, at most what a run could read); `problem`: why
    it was not counted ("" when it was)."""

    name: str
    characters: Optional[int]
    looked_at: bytes = b""
    problem: str = ""

    @classmethod
    def of_bytes(cls, name: str, data: bytes) -> "DataFile":
        stop = data.find(b"\x1a")
        size = len(data) if stop < 0 else stop
        return cls(name, size, data[:min(size, longest_stream() + 1)])

    @classmethod
    def at(cls, path: Path) -> "DataFile":
        """The file at `path`: a regular file's size from the file system and
        its first bytes; nothing opened that could wait (a named pipe) or never
        end (a device)."""
        name = str(path)
        try:
            status = os.stat(path)
        except OSError as error:
            return cls(name, None, problem=f"cannot be read ({error.strerror})")
        if stat.S_ISDIR(status.st_mode):
            return cls(name, None, problem="is a directory: the run fails with \"Erreur de "
                                           "chemin d'accès/d'accès au fichier\"")
        if not stat.S_ISREG(status.st_mode):
            what = "a named pipe" if stat.S_ISFIFO(status.st_mode) else "a device or socket"
            return cls(name, None, problem=f"is {what}: its characters cannot be counted "
                                           f"without reading it as the run would, which "
                                           f"check does not do")
        limit = min(status.st_size, longest_stream() + 1)
        parts, got = [], 0
        try:
            with open(path, "rb") as f:
                while got < limit:
                    part = f.read(min(_CHUNK, limit - got))
                    if not part:
                        break
                    stop = part.find(b"\x1a")
                    if stop >= 0:
                        parts.append(part[:stop])
                        return cls(name, got + stop, b"".join(parts))
                    parts.append(part)
                    got += len(part)
        except OSError as error:
            return cls(name, None, problem=f"cannot be read ({error.strerror})")
        # Past the bytes looked at, only a byte 26 could end it sooner: the
        # size stands for the characters (a run reads no further anyway).
        return cls(name, status.st_size if got >= limit else got, b"".join(parts))
