# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
CLANG_BUILD := build-clang
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
DESTDIR ?=
PORT ?= 2323
WEB_PORT ?= 8080
# ZOLT_WERROR=ON (as CI sets it) makes every warning an error in each build made or used here;
# unset, a build keeps what it was configured with.
ZOLT_WERROR ?=
CMAKE_OPTIONS = $(if $(ZOLT_WERROR),-DZOLT_WERROR=$(ZOLT_WERROR))
reconfigure = $(if $(ZOLT_WERROR),cmake -S . -B $(1) $(CMAKE_OPTIONS) >/dev/null)

.PHONY: all setup build build-asan build-fuzz build-clang test demo serve install bench fuzz clean

all: build

setup:
	@scripts/setup

$(BUILD)/Makefile: | setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS)

$(ASAN_BUILD)/Makefile: | setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZOLT_SANITIZE=ON $(CMAKE_OPTIONS)

build: setup $(BUILD)/Makefile
	$(call reconfigure,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup $(ASAN_BUILD)/Makefile
	$(call reconfigure,$(ASAN_BUILD))
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(FUZZ_BUILD)/Makefile: | setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZOLT_FUZZ=ON $(CMAKE_OPTIONS)

build-fuzz: setup $(FUZZ_BUILD)/Makefile
	$(call reconfigure,$(FUZZ_BUILD))
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The program, its tools and the tests under clang, whose warnings differ from g++'s; CI builds
# it with every warning an error.
$(CLANG_BUILD)/Makefile: | setup
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_OPTIONS)

build-clang: setup $(CLANG_BUILD)/Makefile
	$(call reconfigure,$(CLANG_BUILD))
	cmake --build $(CLANG_BUILD) -j $(JOBS)

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)/zolt

# A telnet port on localhost over a fresh copy of the demo board, nodes 1 to 4 (make serve PORT=N),
# and zolt-web's page on nodes 5 to 8 (WEB_PORT=N).
serve: build
	@scripts/serve $(BUILD) $(PORT) $(WEB_PORT)

# make install PREFIX=/usr DESTDIR=/tmp/stage: the programs stripped, as a package has them (the
# build keeps its symbols for debugging and the tests).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

# Each libFuzzer target for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=600).
fuzz: build-fuzz
	@fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(CLANG_BUILD)
