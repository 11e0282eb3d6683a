# Thin front end over CMake: `make run ARGS="-e -f0"` builds and runs the
# program, `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all build run test bench deps test-deps clean install uninstall web

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --target tonscape -j$(JOBS)

run: build
	$(BUILD_DIR)/src/tonscape $(ARGS)

# The program in the browser: build-web/ is the whole page, ready for any
# static web host (src/platform/web). Debian keeps emscripten's node modules
# in /usr/share/nodejs, where another node on PATH does not look.
WEB_BUILD_DIR ?= build-web
WEB_ENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
web:
	@scripts/install-deps.sh --web
	$(WEB_ENV) emcmake cmake -S src/platform/web -B $(WEB_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD_DIR) -j$(JOBS)

# After the plain suite, the whole suite again built with AddressSanitizer
# and UndefinedBehaviorSanitizer (no benchmarks): any report fails the run.
# Leaks are suppressed only inside the named system libraries.
ASAN_BUILD_DIR ?= $(BUILD_DIR)-asan
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt:print_suppressions=0

test: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)
	$(MAKE) --no-print-directory web
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTONSCAPE_SANITIZE=ON -DTONSCAPE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD_DIR) -j$(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j$(JOBS)

bench: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)
	$(MAKE) --no-print-directory web
	scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Removes what the last `make install` put in place, from CMake's manifest.
uninstall:
	@test -f $(BUILD_DIR)/install_manifest.txt || { echo "nothing installed from $(BUILD_DIR)"; exit 1; }
	xargs -d '\n' rm -f < $(BUILD_DIR)/install_manifest.txt
	rm -f $(BUILD_DIR)/install_manifest.txt
