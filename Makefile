# The front door: `make run` starts the toy, `make test` runs the whole suite, `make deb` builds
# the Debian packages. Each installs the Debian packages it is missing first (from
# debian/control, scripts/install-deps.sh), then configures with a preset of CMakePresets.json
# and builds what it needs. The configure output is kept in the build folder's configure.log.
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
DEB_DIR ?= build-deb

ifeq ($(CI),true)
CMAKE_FLAGS += -DLUMEKO_WERROR=ON
endif

# $(call configure,PRESET,FOLDER): the folder the preset names, configured by it.
define configure
	@mkdir -p $(2)
	@cmake --preset $(1) $(CMAKE_FLAGS) >$(2)/configure.log 2>&1 || \
		{ cat $(2)/configure.log; echo "configure failed; see $(2)/configure.log" >&2; exit 1; }
endef

.PHONY: all deps configure build run test asan-test build-types fuzz bench format install uninstall deb deb-test clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	$(call configure,default,build)

build: configure
	@cmake --build --preset default -j $(JOBS)

# Only the toy and its sounds, with what building and running them needs. A new build folder
# is configured without the tests and the benchmarks, whose packages `make run` does not
# install; one already configured is kept as it is.
run:
	@bash scripts/install-deps.sh toy
	$(if $(wildcard build/CMakeCache.txt),,$(call configure,toy,build))
	@cmake --build build --target lumeko2 -j $(JOBS)
	build/app/lumeko2

# Installs the tool, the library package and the toy, into a per-user prefix unless PREFIX
# names another (see the README).
PREFIX ?= $(HOME)/.local
install: build
	cmake --install build --prefix $(PREFIX)
	@cp build/install_manifest.txt build/make-install-manifest.txt

# Removes the files the last `make install` installed, then the toy's and the library's own
# folders when they are left empty; folders that may hold others' files stay.
uninstall:
	@test -f build/make-install-manifest.txt || { echo "make uninstall: nothing was installed from build" >&2; exit 1; }
	xargs -d '\n' rm -f -- < build/make-install-manifest.txt
	@sed -n 's#/\(lib/lumeko2\|lib/games/lumeko2\|include/wavemix\|lib/cmake/wavemix\)/.*#/\1#p' \
		build/make-install-manifest.txt | sort -u | \
		xargs -r -d '\n' sh -c 'for d; do [ ! -d "$$d" ] || find "$$d" -depth -type d -empty -delete; done' sh
	@rm -f build/make-install-manifest.txt

test: build
	ctest --preset default -j $(JOBS) $(CTEST_FLAGS)

# The Debian packages, from a copy of the tree, into $(DEB_DIR) (see scripts/build-deb.sh),
# with what the package build alone needs.
deb:
	@bash scripts/install-deps.sh package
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
	@cmake --build build --target lumeko_bench -j $(JOBS)
	@ctest --test-dir build -Q -R '^fetch_' --output-on-failure # the sound servers' unpacked parts
	build/bench/lumeko_bench $(BENCH_FLAGS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer: everything but
# the tests through PipeWire with leak checks, then those without (CMakePresets.json says why).
# Both runs, whatever the first gives; it fails at the end when either failed.
SANITIZER_TESTS = sanitizer sanitizer-pipewire
asan-test: deps
	$(call configure,sanitizer,build-asan)
	@cmake --build --preset sanitizer -j $(JOBS)
	@failed=""; \
	for preset in $(SANITIZER_TESTS); do \
		echo "ctest --preset $$preset -j $(JOBS) $(CTEST_FLAGS)"; \
		ctest --preset $$preset -j $(JOBS) $(CTEST_FLAGS) || failed="$$failed $$preset"; \
	done; \
	[ -z "$$failed" ] || { echo "make asan-test: failed in$$failed" >&2; exit 1; }

# Everything, the tests included, built in the other build types too, each in a folder of its
# own (build-debug, build-release), side by side, to the link: the optimiser decides what is
# inlined, and so which objects a program pulls out of an archive. Output in each folder's
# build.log.
BUILD_TYPES = debug release
build-types: deps
	@pids=""; for preset in $(BUILD_TYPES); do \
		mkdir -p build-$$preset; \
		{ { cmake --preset $$preset $(CMAKE_FLAGS) >build-$$preset/configure.log 2>&1 && \
		    cmake --build --preset $$preset -j $$(( ($(JOBS) + 1) / 2 )) >build-$$preset/build.log 2>&1 && \
		    echo "build-$$preset: built"; } || \
		  { tail -n 40 build-$$preset/configure.log build-$$preset/build.log; \
		    echo "build-$$preset: failed" >&2; exit 1; }; } & \
		pids="$$pids $$!"; \
	done; \
	failed=0; for pid in $$pids; do wait $$pid || failed=1; done; exit $$failed

# libFuzzer targets (clang, ASan, UBSan), each run for FUZZ_SECONDS over its corpus.
fuzz: deps
	$(call configure,fuzz,build-fuzz)
	@cmake --build --preset fuzz -j $(JOBS)
	@bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz $(addprefix build-,$(BUILD_TYPES)) $(DEB_DIR)
