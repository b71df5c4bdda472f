"""python3 -m unitlearn: see unitlearn.cli."""

import sys

from .cli import main

sys.exit(main())
