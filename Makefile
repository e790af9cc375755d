# The front door: `make run` starts the toy, `make test` runs the whole suite, `make deb` builds
# the Debian packages. Each installs what it is missing first (Debian packages, from the lists
# in scripts/deps/), then configures and builds what it needs.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
DEB_DIR ?= build-deb

# The package lists (scripts/deps/NAME.txt) of building and running the toy alone, and of
# building the Debian packages; everything else installs every list.
TOY_DEPS = build sound toy
DEB_DEPS = $(TOY_DEPS) man deb

ifeq ($(CI),true)
CMAKE_FLAGS += -DLUMEKO_WERROR=ON
endif

.PHONY: all deps configure build run test asan-test fuzz bench format install uninstall deb deb-test clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DLUMEKO_BUILD_TESTS=ON -DLUMEKO_BUILD_BENCH=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the toy and its sounds. A new build folder is configured without the tests and the
# benchmarks, whose packages `make run` does not install; one already configured is kept as
# it is.
run:
	@bash scripts/install-deps.sh $(TOY_DEPS)
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) \
		$(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DLUMEKO_BUILD_TESTS=OFF -DLUMEKO_BUILD_BENCH=OFF) \
		>/dev/null
	@cmake --build $(BUILD_DIR) --target lumeko2 -j $(JOBS)
	$(BUILD_DIR)/app/lumeko2

# Installs the tool, the library package and the toy, into a per-user prefix unless PREFIX
# names another (see the README).
PREFIX ?= $(HOME)/.local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	@cp $(BUILD_DIR)/install_manifest.txt $(BUILD_DIR)/make-install-manifest.txt

# Removes the files the last `make install` installed, then the toy's and the library's own
# folders when they are left empty; folders that may hold others' files stay.
uninstall:
	@test -f $(BUILD_DIR)/make-install-manifest.txt || { echo "make uninstall: nothing was installed from $(BUILD_DIR)" >&2; exit 1; }
	xargs -d '\n' rm -f -- < $(BUILD_DIR)/make-install-manifest.txt
	@sed -n 's#/\(lib/lumeko2\|lib/games/lumeko2\|include/wavemix\|lib/cmake/wavemix\)/.*#/\1#p' \
		$(BUILD_DIR)/make-install-manifest.txt | sort -u | \
		xargs -r -d '\n' sh -c 'for d; do [ ! -d "$$d" ] || find "$$d" -depth -type d -empty -delete; done' sh
	@rm -f $(BUILD_DIR)/make-install-manifest.txt

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# The Debian packages, from a copy of the tree, into $(DEB_DIR) (see scripts/build-deb.sh).
deb:
	@bash scripts/install-deps.sh $(DEB_DEPS)
	@bash scripts/build-deb.sh $(DEB_DIR) $(JOBS)

# Builds the packages from a clean clone, installs them, uses them and purges them. Needs
# root (apt-get) and changes the machine's installed packages: CI runs it on a fresh machine.
deb-test: deps
	@bash tests/deb/deb_test.sh $(CURDIR) $(JOBS)

# The benchmarks, side by side with their peers and the machine's limits in one run, on the
# build the toy runs from (bench/README.md). BENCH_FLAGS go to Google Benchmark.
BENCH_FLAGS ?= --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
	--benchmark_min_time=0.1 --benchmark_report_aggregates_only=true
bench: configure
	@cmake --build $(BUILD_DIR) --target lumeko_bench -j $(JOBS)
	@bash scripts/fetch-pipewire-alsa.sh $(BUILD_DIR)/pipewire-alsa
	$(BUILD_DIR)/bench/lumeko_bench $(BENCH_FLAGS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMEKO_SANITIZE=ON \
		-DLUMEKO_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) -E 'PipeWire|pipewire' $(CTEST_FLAGS)
	# The tests through PipeWire (named so) without leak checks: PipeWire's ALSA plugin starts
	# the PipeWire library and never stops it, and what that keeps is reported at exit through
	# the unloaded plugin, where no suppression can name it.
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) -R 'PipeWire|pipewire' $(CTEST_FLAGS)

# libFuzzer targets (clang, ASan, UBSan), each run for FUZZ_SECONDS over its corpus.
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
		-DLUMEKO_FUZZ=ON -DLUMEKO_SANITIZE=ON -DLUMEKO_BUILD_TESTS=OFF -DLUMEKO_BUILD_BENCH=OFF \
		$(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) --target fuzz_targets -j $(JOBS)
	@bash fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(DEB_DIR)
