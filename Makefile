# Set-up and checks in two commands: `make demo` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build packages test test-normal test-sanitize demo study install bench workload clean

all: build

# The Debian packages the build needs: installed when missing if run as
# root, else the one apt-get line to run.
packages:
	@sh tools/ensure-packages

build: packages
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=ON
	cmake --build build -j $(JOBS)

test: test-normal test-sanitize

test-normal: packages
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=ON
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: packages
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DUNITLEARN_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# Builds the program and the Python module, runs the bundled example in a
# scratch directory and shows the learned lexicon and the learning curves.
demo: packages
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=OFF
	cmake --build build -j $(JOBS) --target unitlearn unitlearn_python
	rm -rf demo-run && mkdir demo-run
	cp examples/language/prm98.tmp examples/language/stream.txt demo-run/
	cd demo-run && ../build/unitlearn
	@echo
	@sh examples/show_result.sh demo-run

# The worked study (examples/study/four_words.toml): 180 runs on every core,
# their tables, study.json and figures in study-run/, and the summary.
study: packages
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=OFF
	cmake --build build -j $(JOBS) --target unitlearn_python
	PYTHONPATH=python /usr/bin/python3 -m unitlearn study examples/study/four_words.toml --out study-run

# Installs the program, the library and the Python package under /usr/local;
# the package goes where /usr/bin/python3 finds it without PYTHONPATH.
install: build
	cmake --install build

# Engine step and ordering cost at growing lexicon sizes.
bench: packages
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=OFF -DUNITLEARN_BENCH=ON \
	  -DUNITLEARN_PYTHON=OFF
	cmake --build build-bench -j $(JOBS) --target unitlearn_bench
	build-bench/unitlearn_bench

# The benchmark workload, ready for a whole-program run in WORKLOAD_DIR:
# its stream (CHARACTERS long) and a parameter file for REPORT_MODE.
WORKLOAD_DIR ?= bench-run
REPORT_MODE ?= 2
CHARACTERS ?= 2000000
workload: packages
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=OFF -DUNITLEARN_BENCH=ON \
	  -DUNITLEARN_PYTHON=OFF
	cmake --build build-bench -j $(JOBS) --target unitlearn unitlearn_workload
	mkdir -p $(WORKLOAD_DIR)
	build-bench/unitlearn_workload $(WORKLOAD_DIR) $(REPORT_MODE) $(CHARACTERS)
	@echo "run it: cd $(WORKLOAD_DIR) && $(CURDIR)/build-bench/unitlearn"

clean:
	rm -rf build build-sanitize build-bench demo-run bench-run study-run
	rm -f python/unitlearn/_native*.so
