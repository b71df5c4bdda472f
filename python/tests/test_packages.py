"""tools/ensure-packages, with dpkg-query, id and apt-get replaced by stubs
that say which packages are missing and who runs it."""

import os
import re
import subprocess

import pytest

from conftest import ROOT

STUBS = {
    # Reports every package installed but those named in $MISSING.
    "dpkg-query": '#!/bin/sh\nfor p; do :; done\n'
                  'case " $MISSING " in *" $p "*) exit 1;; esac\n'
                  'printf "install ok installed"\n',
    "id": '#!/bin/sh\necho "$FAKE_UID"\n',
    "apt-get": '#!/bin/sh\necho "apt-get $*" >> "$APT_LOG"\n',
}


def ensure(tmp_path, missing, uid):
    stubs = tmp_path / "bin"
    stubs.mkdir(exist_ok=True)
    for name, body in STUBS.items():
        (stubs / name).write_text(body)
        (stubs / name).chmod(0o755)
    log = tmp_path / "apt.log"
    env = dict(os.environ, PATH=f"{stubs}:/usr/bin:/bin", MISSING=" ".join(missing),
               FAKE_UID=str(uid), APT_LOG=str(log))
    done = subprocess.run(["sh", str(ROOT / "tools" / "ensure-packages")], env=env,
                          capture_output=True, text=True)
    return done, log.read_text() if log.exists() else ""


@pytest.mark.parametrize("uid", [0, 1000])
def test_nothing_missing_does_nothing(tmp_path, uid):
    done, apt = ensure(tmp_path, [], uid)
    assert (done.returncode, done.stdout, done.stderr, apt) == (0, "", "", "")


def test_root_installs_what_is_missing(tmp_path):
    done, apt = ensure(tmp_path, ["pybind11-dev", "python3-pandas"], 0)
    assert done.returncode == 0
    assert apt == "apt-get install -y --no-install-recommends pybind11-dev python3-pandas\n"


def test_others_get_the_one_line_to_run(tmp_path):
    done, apt = ensure(tmp_path, ["libgtest-dev", "python3-distributed"], 1000)
    assert done.returncode == 1 and apt == ""
    assert done.stderr.splitlines()[-1] == "  apt-get install -y libgtest-dev python3-distributed"


def make_sh(tmp_path, missing, uid, *args):
    """make.sh with the stubs above and a make that logs its arguments."""
    stubs = tmp_path / "bin"
    ensure(tmp_path, [], 0)  # writes the stubs
    (stubs / "make").write_text('#!/bin/sh\necho "make $* in $PWD" >> "$APT_LOG"\n')
    (stubs / "make").chmod(0o755)
    log = tmp_path / "apt.log"
    env = dict(os.environ, PATH=f"{stubs}:/usr/bin:/bin", MISSING=" ".join(missing),
               FAKE_UID=str(uid), APT_LOG=str(log))
    done = subprocess.run(["sh", str(ROOT / "make.sh"), *args], env=env, cwd=tmp_path,
                          capture_output=True, text=True)
    return done, log.read_text() if log.exists() else ""


def test_make_sh_installs_what_is_missing_then_runs_make_in_the_project(tmp_path):
    done, log = make_sh(tmp_path, ["make", "g++"], 0, "test", "JOBS=6")
    assert done.returncode == 0
    assert log.splitlines() == ["apt-get install -y --no-install-recommends g++ make",
                                f"make test JOBS=6 in {ROOT}"]


def test_make_sh_as_a_user_gives_the_line_and_runs_nothing(tmp_path):
    done, log = make_sh(tmp_path, ["make"], 1000, "demo")
    assert (done.returncode, log) == (1, "")
    assert done.stderr.splitlines()[-1] == "  apt-get install -y make"


def test_the_quick_start_is_the_two_make_sh_lines():
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n## Quick start\n"):]
    block = re.search(r"```sh\n(.*?)```", section[:section.index("\n## ", 5)], re.S).group(1)
    commands = [line.split("#")[0].strip() for line in block.splitlines()]
    assert [c for c in commands if c] == ["sh make.sh demo", "sh make.sh test"]
