"""Installing the package as the README says: pip into a fresh virtual
environment that sees Debian's packages, offline; one version everywhere;
one line of advice from an interpreter that cannot load the package."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import unitlearn
from conftest import EXAMPLE, ROOT, program_path, run_program

VERSION = (ROOT / "VERSION").read_text().strip()
# What `pip install .` reads: the build files and the sources.
SOURCE_PARTS = ["VERSION", "pyproject.toml", "setup.py", "MANIFEST.in", "README.md", "LICENSE",
                "CITATION.cff", "src", "include", "python/unitlearn"]


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VIRTUAL_ENV")}
    return dict(env, **extra)


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A copy of the sources, pip-installed into a fresh environment made by
    Debian's interpreter with its site packages, with no package index."""
    base = tmp_path_factory.mktemp("install")
    source = base / "source"
    for part in SOURCE_PARTS:
        if (ROOT / part).is_dir():
            shutil.copytree(ROOT / part, source / part,
                            ignore=shutil.ignore_patterns("_native*.so", "__pycache__", "*.egg-info"))
        else:
            (source / part).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(ROOT / part, source / part)
    env_dir = base / "env"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(env_dir)],
                   check=True)
    pip = subprocess.run([str(env_dir / "bin" / "pip"), "install", "--no-build-isolation", "."],
                         cwd=source, capture_output=True, text=True,
                         env=clean_env(PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
                                       PIP_DISABLE_PIP_VERSION_CHECK="1",
                                       UNITLEARN_BUILD_JOBS="4"))
    assert pip.returncode == 0, pip.stdout[-3000:] + pip.stderr[-3000:]
    elsewhere = base / "elsewhere"
    elsewhere.mkdir()
    return env_dir / "bin" / "python", elsewhere


def test_the_installed_package_runs_from_outside_the_source_tree(venv, example):
    python, elsewhere = venv
    script = (
        "import sys, unitlearn\n"
        "import unitlearn.study, unitlearn.plot  # subpackages: installed too\n"
        "print(unitlearn.__file__)\n"
        "print(unitlearn.__version__)\n"
        f"prm = open({str(EXAMPLE / 'prm98.tmp')!r}, 'rb').read()\n"
        f"stream = open({str(EXAMPLE / 'stream.txt')!r}, 'rb').read()\n"
        "result = unitlearn.run_files(prm, {'stream.txt': stream}).check()\n"
        "sys.stdout.flush()\n"
        "sys.stdout.buffer.write(result.raw)\n")
    done = subprocess.run([str(python), "-c", script], cwd=elsewhere, capture_output=True,
                          env=clean_env(), check=True)
    where, version, raw = done.stdout.split(b"\n", 2)
    assert where.decode().startswith(str(python.parent.parent))
    assert version.decode() == VERSION
    # The extension pip built gives the program's bytes.
    prm, stream = example
    assert raw == run_program(prm, {"stream.txt": stream}).result_file
    shown = subprocess.run([str(python), "-m", "unitlearn", "--version"], cwd=elsewhere,
                           capture_output=True, text=True, env=clean_env(), check=True)
    assert shown.stdout == f"unitlearn {VERSION}\n"


def test_one_version_everywhere():
    assert re.fullmatch(r"\d+\.\d+(\.\d+)?", VERSION)
    assert unitlearn.__version__ == unitlearn.version() == VERSION
    program = subprocess.run([program_path(), "--version"], capture_output=True, text=True)
    assert program.stdout == f"unitlearn {VERSION}\n"
    # The CMake package's version file, beside the program in the build tree.
    package = os.path.join(os.path.dirname(program_path()), "unitlearnConfigVersion.cmake")
    assert f'set(PACKAGE_VERSION "{VERSION}")' in open(package).read()
    module = subprocess.run([sys.executable, "-m", "unitlearn", "--version"], capture_output=True,
                            text=True, check=True)
    assert module.stdout == f"unitlearn {VERSION}\n"


def test_an_interpreter_without_numpy_says_so_in_one_line():
    # -S: no site directories, so none of Debian's packages.
    done = subprocess.run(["/usr/bin/python3", "-S", "-m", "unitlearn", "--help"],
                          capture_output=True, text=True,
                          env=clean_env(PYTHONPATH=str(ROOT / "python")))
    assert (done.returncode, done.stdout) == (1, "")
    [line] = done.stderr.splitlines()
    assert "needs numpy" in line and "/usr/bin/python3" in line and "python3-numpy" in line
    imported = subprocess.run(["/usr/bin/python3", "-S", "-c", "import unitlearn"],
                              capture_output=True, text=True,
                              env=clean_env(PYTHONPATH=str(ROOT / "python")))
    assert imported.returncode == 1
    assert imported.stderr.splitlines()[-1] == "ImportError: " + line


def test_a_package_without_its_extension_says_how_to_build_it(tmp_path):
    shutil.copytree(ROOT / "python" / "unitlearn", tmp_path / "unitlearn",
                    ignore=shutil.ignore_patterns("_native*.so", "__pycache__"))
    done = subprocess.run(["/usr/bin/python3", "-m", "unitlearn", "check", "prm98.tmp"],
                          capture_output=True, text=True, env=clean_env(PYTHONPATH=str(tmp_path)))
    assert (done.returncode, done.stdout) == (1, "")
    [line] = done.stderr.splitlines()
    assert "extension is not built" in line and "make demo" in line and "pip install" in line


def test_the_installed_package_holds_its_subpackages(venv):
    python, elsewhere = venv
    script = ("from unitlearn import designs, experiments, test_phase\n"
              "d = designs.Design(words=['ba-bi', 'du-da'], tokens=10)\n"
              "print(len(d.draw(1).tokens), test_phase.RULES[0])\n")
    done = subprocess.run([str(python), "-c", script], cwd=elsewhere, capture_output=True,
                          text=True, env=clean_env())
    assert done.returncode == 0, done.stderr
    assert done.stdout == "10 luce\n"


def test_the_installed_package_holds_the_fits_and_baselines(venv):
    python, elsewhere = venv
    done = subprocess.run([str(python), "-c", "import unitlearn.fit, unitlearn.baselines; "
                           "print(unitlearn.fit.__file__)"], cwd=elsewhere,
                          capture_output=True, text=True, env=clean_env())
    assert done.returncode == 0, done.stderr
    assert "site-packages" in done.stdout
