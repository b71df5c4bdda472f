#!/bin/sh
# The README's Quick start: make with its set-up.  Installs the Debian
# packages the project needs, make among them, when run as root (else stops
# with the one apt-get line to run as root), then runs make here with the
# arguments given.
#   sh make.sh demo        sh make.sh test JOBS=6
set -eu
cd "$(dirname "$0")"
sh tools/ensure-packages
exec make "$@"
