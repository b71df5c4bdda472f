"""The extension unitlearn._native: the binding (python/unitlearn/*.cpp) and
the whole C++ library, every source under src/ but the program's main, found
by globbing so that a new folder under src/ is built without a change here.  The flags that keep
results byte-exact are the CMake build's (see CMakeLists.txt)."""

from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

HERE = Path(__file__).resolve().parent
VERSION = (HERE / "VERSION").read_text().strip()

# Sources compile in parallel: UNITLEARN_BUILD_JOBS of them (default: one
# per core).
ParallelCompile("UNITLEARN_BUILD_JOBS", default=0).install()

# Relative to this file, as setuptools wants them.
def relative(paths):
    return sorted(p.relative_to(HERE).as_posix() for p in paths)


binding = relative((HERE / "python" / "unitlearn").glob("*.cpp"))
library = [s for s in relative((HERE / "src").rglob("*.cc")) if s != "src/app/main.cc"]

native = Pybind11Extension(
    "unitlearn._native",
    [*binding, *library],
    include_dirs=["include", "src"],
    define_macros=[("UNITLEARN_VERSION", f'"{VERSION}"')],
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math"],
    cxx_std=20,
)

setup(
    ext_modules=[native],
    # Apart from CMake's build/.
    options={"build": {"build_base": "build-python"}},
)
