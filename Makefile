# Thin front end over CMake: `make run ARGS="-e -f0"` builds and runs the
# program, `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Where scripts/fuzz.sh builds; `make clean` removes it with the others.
FUZZ_BUILD_DIR ?= build-fuzz
# Where `make package` builds the Debian package; the .deb lands in BUILD_DIR.
PACKAGE_BUILD_DIR ?= $(BUILD_DIR)-package

# CMake's own make calls would each say which directory they enter and leave.
MAKEFLAGS += --no-print-directory

.PHONY: all build run test bench deps test-deps clean install uninstall package web

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

# Compiler lines and errors as they come; the lines that only say a target
# is up to date are left out, so that an up-to-date build says nothing.
build: deps $(BUILD_DIR)/CMakeCache.txt
	@{ cmake --build $(BUILD_DIR) --target tonscape -j$(JOBS); echo $$? >$(BUILD_DIR)/build-status; } | \
	  grep -v '^\[ *[0-9]*%\] Built target '; exit "$$(cat $(BUILD_DIR)/build-status)"

run: build
	@$(BUILD_DIR)/src/tonscape $(ARGS)

# The program in the browser: build-web/ is the whole page, ready for any
# static web host (src/web). Debian keeps emscripten's node modules
# in /usr/share/nodejs, where another node on PATH does not look.
WEB_BUILD_DIR ?= build-web
WEB_ENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
# Quiet on success as `build` is: emcmake's own "configure:" line and
# CMake's go to a log, shown only when configuring fails.
web:
	@scripts/install-deps.sh --web
	@mkdir -p $(WEB_BUILD_DIR)
	@$(WEB_ENV) emcmake cmake -S src/web -B $(WEB_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
	  >$(WEB_BUILD_DIR)/configure.log 2>&1 || { cat $(WEB_BUILD_DIR)/configure.log >&2; exit 1; }
	@{ $(WEB_ENV) cmake --build $(WEB_BUILD_DIR) -j$(JOBS); echo $$? >$(WEB_BUILD_DIR)/build-status; } | \
	  grep -v '^\[ *[0-9]*%\] Built target '; exit "$$(cat $(WEB_BUILD_DIR)/build-status)"

# After the plain suite, the whole suite again built with AddressSanitizer
# and UndefinedBehaviorSanitizer (no benchmarks): any report fails the run.
# Leaks are suppressed only inside the named system libraries.
ASAN_BUILD_DIR ?= $(BUILD_DIR)-asan
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt:print_suppressions=0

# Last, the platform and a lean set of its end-to-end tests (those that
# drive its threads hardest; tests/desktop/CMakeLists.txt) built with
# ThreadSanitizer, with clang. Every report goes to a file of its own under
# the build directory, so that one from a process that ends by a signal
# counts too: any report but the races tests/tsan-suppressions.txt names
# fails the run, whatever the tests themselves found.
TSAN_BUILD_DIR ?= $(BUILD_DIR)-tsan
TSAN_REPORTS = $(CURDIR)/$(TSAN_BUILD_DIR)/reports
TSAN_ENV = TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan-suppressions.txt:print_suppressions=0:log_path=$(TSAN_REPORTS)/report:exitcode=66

# Every pass runs, whatever the one before found; the end names each pass's
# failures and every skipped test with its reason (scripts/test-summary.py),
# and the status is 1 if any pass failed. Each pass's logs from an earlier
# run are removed first, so that the summary tells of this one only.
TEST_PASSES = plain asan tsan
CTEST_LOGS = Testing/Temporary/LastTest*.log
.PHONY: test-plain test-asan test-tsan
test: test-deps
	@failed=""; for pass in $(TEST_PASSES); do \
	  $(MAKE) --no-print-directory test-$$pass || failed="$$failed $$pass"; done; \
	  scripts/test-summary.py --failed "$$failed" plain=$(BUILD_DIR) asan=$(ASAN_BUILD_DIR) tsan=$(TSAN_BUILD_DIR)

test-plain:
	rm -f $(addprefix $(BUILD_DIR)/,$(CTEST_LOGS))
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)
	$(MAKE) --no-print-directory web
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

test-asan:
	rm -f $(addprefix $(ASAN_BUILD_DIR)/,$(CTEST_LOGS))
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTONSCAPE_SANITIZE=ON -DTONSCAPE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD_DIR) -j$(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j$(JOBS)

test-tsan:
	rm -f $(addprefix $(TSAN_BUILD_DIR)/,$(CTEST_LOGS))
	cmake -S . -B $(TSAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTONSCAPE_TSAN=ON -DTONSCAPE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD_DIR) -j$(JOBS)
	@rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD_DIR) --output-on-failure -j$(JOBS); status=$$?; \
	  if [ -n "$$(ls -A $(TSAN_REPORTS))" ]; then cat $(TSAN_REPORTS)/*; \
	    echo "ThreadSanitizer: races in $$(ls $(TSAN_REPORTS) | wc -l) runs (above)" >&2; status=1; fi; \
	  exit $$status

bench: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)
	$(MAKE) --no-print-directory web
	scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(PACKAGE_BUILD_DIR) $(WEB_BUILD_DIR)

# Both keep their lists in the build directory: CMake's manifest of the files
# and the directories the install made, so that `make uninstall` removes
# those again when they are empty and leaves the ones that were there.
install: build
	@scripts/install.sh install $(BUILD_DIR) $(PREFIX)

uninstall:
	@scripts/install.sh uninstall $(BUILD_DIR)

package: deps
	@scripts/package.sh $(PACKAGE_BUILD_DIR) $(BUILD_DIR) $(JOBS)
