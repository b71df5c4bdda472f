"""A study directory's names, and what lets the rest trust its files: every
file written whole or not at all, checksums, and a saved study's manifest
and tables read back, each checked against the checksum study.json holds.

`store` writes the directory as a study runs; this module is what writing
and reading share.
"""

from __future__ import annotations

import hashlib
import json
import os
from collections.abc import Callable
from pathlib import Path

from .conditions import sha256

MANIFEST = "study.json"
# 3: the scores under the field's names, with boundary_all; studies of
# formats 1 and 2 (the old names) are read, their columns renamed.
MANIFEST_FORMAT = 3
READ_FORMATS = (1, 2, MANIFEST_FORMAT)
PARTIAL = "partial"
JOURNAL = "journal.jsonl"
PLAN = "plan.json"


class StudyError(ValueError):
    """A failure at a study's edge, said in one line; `status` is the exit
    status the command ends with."""

    def __init__(self, message: str, status: int = 2):
        super().__init__(message)
        self.status = status


def write_atomic(path: Path, data: bytes) -> None:
    """Writes `data` to `path` through a temporary name in the same
    directory: `path` is the old file or the new one, never a part."""
    temporary = path.with_name(f".{path.name}.{os.getpid()}.tmp")
    try:
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


def usable_directory(root: Path) -> None:
    """Checks, before any run, that `root` is or can be made a directory we
    may write in."""
    if root.exists() and not root.is_dir():
        raise StudyError(f"{root}: not a directory (a file is in its place)")
    try:
        root.mkdir(parents=True, exist_ok=True)
        probe = root / f".unitlearn-probe.{os.getpid()}"
        probe.write_bytes(b"")
        probe.unlink()
    except OSError as error:
        raise StudyError(f"{root}: cannot write there: {error.strerror or error}") from None


def file_digest(path: Path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 22):
            digest.update(block)
    return digest.hexdigest()


def read_range(f, offset: int, length: int) -> bytes | None:
    f.seek(offset)
    data = f.read(length)
    return data if len(data) == length else None


def read_manifest(root: Path) -> dict:
    path = Path(root) / MANIFEST
    if not path.exists():
        if (Path(root) / PARTIAL / PLAN).exists():
            raise StudyError(f"{root}: the study is not complete (no {MANIFEST}): run it "
                             f"again with --resume")
        if not Path(root).is_dir():
            raise StudyError(f"{root}: no such directory")
        raise StudyError(f"{root}: no {MANIFEST}: not a saved study")
    try:
        manifest = json.loads(path.read_bytes())
    except ValueError as error:
        raise StudyError(f"{path}: not a study manifest (cut short, or not JSON: "
                         f"{error})") from None
    except OSError as error:
        raise StudyError(f"{path}: {error.strerror or error}") from None
    if not isinstance(manifest, dict) or manifest.get("format") not in READ_FORMATS:
        raise StudyError(f"{path}: not a study manifest of format "
                         f"{' or '.join(map(str, READ_FORMATS))}")
    return manifest


def checked(path: Path, digest: str) -> bytes:
    try:
        data = path.read_bytes()
    except OSError as error:
        raise StudyError(f"{path}: {error.strerror or error} (listed in {MANIFEST})") from None
    if sha256(data) != digest:
        raise StudyError(f"{path}: its checksum is not the one in {MANIFEST}: the file changed "
                         f"since the study was saved")
    return data


class DirectoryTables:
    """Reads a saved study's tables: whole (checked against their checksum)
    or a chunk at a time (each chunk checked)."""

    def __init__(self, root: Path, manifest: dict, read: Callable[[bytes, str], object]):
        self.root, self.manifest, self.read = Path(root), manifest, read

    def table(self, name: str):
        entry = self.manifest["tables"][name]
        path = self.root / entry["file"]
        try:
            digest = file_digest(path)
        except OSError as error:
            raise StudyError(f"{path}: {error.strerror or error} (listed in {MANIFEST})") \
                from None
        if digest != entry["sha256"]:
            raise StudyError(f"{path}: its checksum is not the one in {MANIFEST}: the file "
                             f"changed since the study was saved")
        return self.read(path, name)

    def chunks(self, name: str):
        entry = self.manifest["tables"][name]
        path = self.root / entry["file"]
        if "chunks" not in entry:
            yield self.table(name)
            return
        with open(path, "rb") as f:
            head = f.read(entry["header_bytes"])
            for offset, length, digest in entry["chunks"]:
                data = read_range(f, offset, length)
                if data is None or sha256(data) != digest:
                    raise StudyError(f"{path}: the chunk at byte {offset} does not match its "
                                     f"checksum in {MANIFEST}")
                yield self.read(head + data, name)
