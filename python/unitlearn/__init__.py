"""unitlearn: unit (chunk) learning over a stream of items, from Python.

    import unitlearn
    p = unitlearn.Params.read("examples/language/prm98.tmp")
    r = unitlearn.run(p, open("examples/language/stream.txt", "rb").read())
    print(r.lexicon.head(10))

- `run_files(parameter_file, files)`: a run held in memory, exactly as the
  program runs those files; `run_directory(path)`: a run in a directory;
  `run(params, data)`: a run of a `Params` over a stream.  Each returns a
  `Result` (status, failure, complete, raw bytes, lexicon, curves, trace);
  `result.check()` raises `RunFailure` unless the run ended normally.
- `Params`: the parameter file's fields; `Params.read` and
  `read_parameter_file` read a file with the program's own reader.
- `read_result`, `read_trace`: result files as DataFrames.
- `streams`: `from_text` and `artificial_language`, with gold lists.
- `test_phase`, `designs`, `experiments` (loaded on use): the test phase of
  a run, the designs of the field, the battery of classic experiments.

The engine releases the interpreter lock while it works: runs on several
threads proceed in parallel and give, each, the bytes a separate program
run gives.
"""

try:
    import numpy  # noqa: F401
    import pandas  # noqa: F401
    from . import _native
except ImportError as _error:
    from ._needs import fail
    fail(_error)

from .params import ParameterField, ParameterReading, Params, read_parameter_file, single
from .results import Failure, Result, RunFailure, Trace, read_result, read_trace
from .runs import Step, StopSource, run, run_directory, run_files
from . import streams

# Compiled into the library from the file VERSION, the one place it is written.
__version__ = _native.version()


def version() -> str:
    """The version of the program and of its library, e.g. "1.0"."""
    return _native.version()


# Parts that need more than the core (studies, scores, plots) load on use.
_LAZY = {"Study": ("study", "Study"), "study": ("study", None),
         "evaluate": ("evaluate", None), "plot": ("plot", None),
         "test_phase": ("test_phase", None), "designs": ("designs", None),
         "experiments": ("experiments", None)}


def __getattr__(name):
    if name in _LAZY:
        import importlib
        module_name, attribute = _LAZY[name]
        module = importlib.import_module(f".{module_name}", __name__)
        return module if attribute is None else getattr(module, attribute)
    raise AttributeError(f"module 'unitlearn' has no attribute {name!r}")


__all__ = [
    "Failure", "ParameterField", "ParameterReading", "Params", "Result", "RunFailure", "Step",
    "StopSource", "Trace", "read_parameter_file", "read_result", "read_trace", "run",
    "run_directory", "run_files", "single", "streams", "version",
]
