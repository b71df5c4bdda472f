# Set-up and checks in two commands (README, Quick start): `sh make.sh demo`
# and `sh make.sh test`, which install what is missing, make included.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build packages test test-normal test-sanitize demo study experiments install bench workload fuzz fuzz-build fuzz-smoke \
  fresh-check clean

all: build

# The Debian packages the build needs: installed when missing if run as
# root, else the one apt-get line to run.
packages:
	@sh tools/ensure-packages

build: packages
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=ON
	cmake --build build -j $(JOBS)

test: test-normal test-sanitize fuzz-smoke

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

# The battery of classic experiments (examples/experiments/), 30 subjects
# each, beside their human results: report.md, report.csv and report.png in
# experiments-run/.
experiments: packages
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=OFF
	cmake --build build -j $(JOBS) --target unitlearn_python
	PYTHONPATH=python /usr/bin/python3 -m unitlearn experiments --out experiments-run

# Installs the program, the library and the Python package under /usr/local;
# the package goes where /usr/bin/python3 finds it without PYTHONPATH.
install: build
	cmake --install build

# The step, the plain rules, whole runs and the output path; then the two
# speed targets, each beside its floor measured in the same run; then the
# study targets (bench/study_bench.py: runs/s by threads, memory, Dask), each
# beside the study module before chunks (several minutes).
bench: packages
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DUNITLEARN_TESTS=OFF -DUNITLEARN_BENCH=ON \
	  -DUNITLEARN_PYTHON=OFF
	cmake --build build-bench -j $(JOBS) --target unitlearn_bench
	build-bench/unitlearn_bench
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target unitlearn_python
	PYTHONPATH=python /usr/bin/python3 bench/study_bench.py
	PYTHONPATH=python /usr/bin/python3 bench/fit_bench.py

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

# Fuzz targets (clang's libFuzzer with ASan and UBSan), each run for
# FUZZ_SECONDS, all at once, on corpora that grow from run to run; `make
# test` runs them briefly from their seeds alone when clang++ is there.
# Corpora, logs and findings stay in build-fuzz/.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_TARGETS := field_reader_fuzz whole_run_fuzz
CLANGXX ?= $(shell command -v clang++ 2>/dev/null)

fuzz-build:
	@test -n "$(CLANGXX)" || { echo "make fuzz needs clang++ (libFuzzer)"; exit 1; }
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DUNITLEARN_TESTS=OFF -DUNITLEARN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz: fuzz-build
	sh fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS) build-fuzz/corpus $(FUZZ_TARGETS)

fuzz-smoke:
	@mkdir -p build-fuzz
	@if [ -z "$(CLANGXX)" ]; then \
	  echo "fuzz smoke test skipped: clang++ not found"; \
	elif ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' | \
	    $(CLANGXX) -x c++ -fsanitize=fuzzer,address,undefined -o build-fuzz/probe - 2>/dev/null; then \
	  echo "fuzz smoke test skipped: $(CLANGXX) cannot build a libFuzzer program"; \
	else \
	  $(MAKE) --no-print-directory fuzz-build && rm -rf build-fuzz/smoke-corpus && \
	  sh fuzz/run_fuzz.sh build-fuzz $(FUZZ_SMOKE_SECONDS) build-fuzz/smoke-corpus $(FUZZ_TARGETS); \
	fi

# The Quick start on a fresh minimal Debian 12 made with debootstrap (as
# root; downloads about 200 packages, so never part of `make test`).
fresh-check:
	JOBS=$(JOBS) sh tools/fresh-check build-fresh

clean:
	rm -rf build build-sanitize build-bench build-fuzz build-python demo-run bench-run study-run experiments-run fit-run
	rm -rf python/unitlearn/_native*.so python/*.egg-info
