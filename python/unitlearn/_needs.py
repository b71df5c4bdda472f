"""What to say, in one line, when the package cannot load in this
interpreter: which Debian package is missing, or which interpreter to use."""

from __future__ import annotations

import sys

# Debian's packages for the modules the package needs.
DEBIAN = {"numpy": "python3-numpy", "pandas": "python3-pandas",
          "matplotlib": "python3-matplotlib", "distributed": "python3-distributed"}


def explain(error: ImportError) -> str:
    """The one line for an import that failed."""
    missing = (error.name or "").split(".")[0]
    here = f"{sys.executable} (Python {sys.version_info[0]}.{sys.version_info[1]})"
    if missing in DEBIAN:
        return (f"unitlearn needs {missing}, which {here} lacks: run it with /usr/bin/python3 "
                f"(apt-get install -y {DEBIAN[missing]}), or install unitlearn into a virtual "
                f"environment made with /usr/bin/python3 -m venv --system-site-packages")
    # A load failure says why; a missing build needs no more words.
    why = "" if "cannot import name" in str(error) else f" ({error})"
    return (f"unitlearn's extension is not built for {here}{why}: build it with `make demo` and "
            f"use /usr/bin/python3, or install the package into this interpreter with "
            f"`pip install --no-build-isolation .`")


def fail(error: ImportError):
    """Raises the one-line ImportError; while `python3 -m unitlearn` is still
    finding the package (sys.argv[0] is "-m" then), prints the line and exits
    with status 1 instead of a traceback."""
    line = explain(error)
    if sys.argv[:1] == ["-m"]:
        print(line, file=sys.stderr)
        raise SystemExit(1)
    raise ImportError(line) from None
