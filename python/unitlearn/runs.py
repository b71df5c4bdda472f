"""Runs: in memory (`run_files`, `run`) or in a directory (`run_directory`).

Each gives the exit status, the failure report and the result bytes that the
program gives for the same files.  The engine works without the interpreter
lock, so runs on several threads proceed in parallel; the callbacks run on
the calling thread, with the lock.

- `observe(step)` is called after every step with a `Step`: step,
  chars_read, window, percept_size, percept, percept_units (the units the
  step took, in order), unit_count and lexicon(top=None) (the lexicon after
  the step, heaviest first, as (unit, weight) pairs).  A Step is valid only
  during its call.
- `progress(chars_read, total)` is called a few dozen times a second at
  most, and once after the last step (total is the stream length + 1, as the
  program's progress line shows).
- `stop`: a `StopSource`; `stop.request_stop()` from any thread ends the run
  as a break does (status 130, "*Rupture*", no curves).

An exception raised by a callback, or a KeyboardInterrupt during a run on
the main thread, ends the run as a stop does (its files closed) and is
raised again to the caller.
"""

from __future__ import annotations

import os
from typing import Callable, Mapping, Optional, Sequence, Tuple, Union

from . import _native
from .params import ENCODING, ERRORS, Params, read_parameter_file
from .results import Result

StopSource = _native.StopSource
Step = _native.Step

Observer = Optional[Callable[[Step], None]]
Progress = Optional[Callable[[float, float], None]]
Data = Union[str, bytes, bytearray, memoryview]


def _bytes(data, what: str) -> bytes:
    """A file's bytes from bytes, a text (UTF-8) or a streams.Stream; a
    TypeError naming `what` for anything else (an int would be taken as a
    size by bytes())."""
    if isinstance(data, str):
        return data.encode(ENCODING, ERRORS)
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data)
    from .streams import Stream
    if isinstance(data, Stream):
        return data.data
    raise TypeError(f"{what} is bytes, a str or a unitlearn.streams.Stream, not "
                    f"{'None' if data is None else type(data).__name__}")


def _hooks(observe, progress, stop) -> None:
    """TypeError for callbacks that cannot be called and a stop that is no
    StopSource (they would fail only inside the run)."""
    if isinstance(observe, getattr(_native, "PerceptRecorder", ())):
        observe = None  # the library's own recorder
    for what, hook in (("observe", observe), ("progress", progress)):
        if hook is not None and not callable(hook):
            raise TypeError(f"{what} is a function or None, not {type(hook).__name__}")
    if stop is not None and not isinstance(stop, StopSource):
        raise TypeError(f"stop is a unitlearn.StopSource or None, not {type(stop).__name__}")


def _name(name, what: str) -> bytes:
    if isinstance(name, bytes):
        return name
    if isinstance(name, (str, os.PathLike)):
        return os.fsencode(name)
    raise TypeError(f"{what} is a file name (str or bytes), not {type(name).__name__}")


def _layout(parameter_file: bytes):
    """(report mode, targets, readable) of a parameter file, as the run
    reads it: a file it cannot read leaves no result of this run."""
    reading = read_parameter_file(parameter_file)
    if reading.failure is not None:
        return None, None, False
    return (reading.field("report_mode").value,
            tuple(f.value for f in reading.fields if f.name == "target"), True)


def _result(outcome: dict, raw: Optional[bytes], layout, params=None) -> Result:
    mode, targets, readable = layout
    return Result(status=outcome["status"], failure_code=outcome["failure_code"],
                  report=outcome["report"], complete=outcome["complete"], raw=raw,
                  report_mode=mode, targets=targets, params=params, parsable=readable)


def run_files(parameter_file: bytes, files: Mapping[str, Data], *, observe: Observer = None,
              progress: Progress = None, stop: Optional[StopSource] = None) -> Result:
    """Runs the case held in memory: `parameter_file` the bytes of prm98.tmp,
    `files` the other files of the run's directory by name ("stream.txt",
    "sub/stream.txt"; a "resp98.tmp" among them is the old result that the
    run replaces).  Texts are written as UTF-8.  Every name check and failure
    code of a run on disk applies."""
    prm = _bytes(parameter_file, "parameter_file")
    if not isinstance(files, Mapping):
        raise TypeError(f"files maps file names to their bytes (a dict), not "
                        f"{'None' if files is None else type(files).__name__}")
    held = {_name(name, "a name in files"): _bytes(content, f"files[{name!r}]")
            for name, content in files.items()}
    _hooks(observe, progress, stop)
    outcome = _native.run_files(prm, held, observe, progress, stop)
    return _result(outcome, outcome["result_file"], _layout(prm))


def run_directory(path: Union[str, "os.PathLike[str]"], *, observe: Observer = None,
                  progress: Progress = None, stop: Optional[StopSource] = None) -> Result:
    """Runs the case whose files are in the directory `path`, as the program
    would run there (the process's working directory is not used or
    changed).  resp98.tmp is left in the directory; `raw` holds its bytes."""
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"path is a directory's path (str or os.PathLike), not "
                        f"{'None' if path is None else type(path).__name__}")
    path = os.fspath(path)
    if not isinstance(path, str):
        path = os.fsdecode(path)
    _hooks(observe, progress, stop)
    outcome = _native.run_directory(path, observe, progress, stop)
    try:
        with open(os.path.join(path, "prm98.tmp"), "rb") as f:
            layout = _layout(f.read())
    except OSError:
        layout = (None, None, False)
    raw = None
    try:
        with open(os.path.join(path, "resp98.tmp"), "rb") as f:
            raw = f.read()
    except OSError:
        pass
    return _result(outcome, raw, layout)


def run(params: Params, data: Data, *, preload: Optional[Sequence[Tuple[str, float]]] = None,
        targets: Optional[Sequence[str]] = None, observe: Observer = None,
        progress: Progress = None, stop: Optional[StopSource] = None) -> Result:
    """Runs `params` over the stream `data` (its text, its bytes, or a
    `streams.Stream`), in memory, with the data under `params.data_file`.
    `preload` and `targets`, when given, replace the params' own.  A
    stream_length of None is the data's length.  `result.params` is the
    Params the run used."""
    if not isinstance(params, Params):
        raise TypeError(f"params is a unitlearn.Params, not "
                        f"{'None' if params is None else type(params).__name__}")
    stream = _bytes(data, "data")
    _hooks(observe, progress, stop)
    changes = {}
    if preload is not None:
        changes["preload"] = preload
    if targets is not None:
        changes["targets"] = targets
    if params.stream_length is None:
        changes["stream_length"] = len(stream)
    used = params.replace(**changes) if changes else params
    prm = used.to_prm()
    outcome = _native.run_files(prm, {os.fsencode(used.data_file): stream}, observe, progress,
                                stop)
    return _result(outcome, outcome["result_file"], _layout(prm), params=used)
