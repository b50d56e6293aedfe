# Two commands matter: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

# One compiler cache for every checkout of the tree: paths inside the checkout are hashed
# relative to it, so a fresh clone elsewhere still hits what an earlier build left.
export CCACHE_DIR ?= $(HOME)/.cache/tamrin-ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export CCACHE_MAXSIZE ?= 20G
# Lets the cache serve the test executables' precompiled headers and the files built with them.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
# Media the tests make with ffmpeg from its generated sources alone, made once for both trees.
export TAMRIN_TEST_MEDIA ?= $(CURDIR)/$(BUILD)/test-media

.PHONY: deps configure build run test unit-test fuzz-test bench clean

deps:
	bash scripts/setup-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tamrin

unit-test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600

# One clang tree with AddressSanitizer and UndefinedBehaviorSanitizer: the fuzz harnesses, each run
# for a bounded libFuzzer session, and the unit tests once more under the sanitizers.
fuzz-test: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTAMRIN_FUZZ=ON -DTAMRIN_WERROR=OFF -DTAMRIN_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	ctest --test-dir $(FUZZ_BUILD) -j $(JOBS) --output-on-failure --timeout 900

test: unit-test fuzz-test

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
