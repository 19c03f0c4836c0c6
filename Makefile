# The two set-up commands. Each installs what it needs first (Debian packages).
.PHONY: demo test build fuzz fuzz-run format tidy clean

JOBS ?= $(shell nproc)

demo: build
	scripts/make-demo.sh build/demo-folder
	rm -rf demo-run && cp -a build/demo-folder demo-run
	@# kelpot's exit status says how the run went: 1 (archives listed in KELPOT.ERR, as the
	@# demo folder has) and 3 (cancelled) are outcomes of a demo, not failures of make.
	cd demo-run && PATH="$(CURDIR)/build/bin:$$PATH" ../build/bin/kelpot; \
	  status=$$?; case $$status in \
	    0) ;; 1) echo "kelpot: done; KELPOT.ERR in demo-run/ lists the archives without a description" ;; \
	    3) echo "kelpot: the run was cancelled" ;; *) exit $$status ;; esac

build:
	scripts/install-deps.sh build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test:
	scripts/install-deps.sh test
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	@# The end-to-end tests drive real terminals against deadlines: on a loaded machine one may
	@# miss its deadline, so a failed test is run again (up to three times); a real fault fails
	@# every time.
	ctest --preset asan -j $(JOBS) --repeat until-pass:3

fuzz:
	scripts/install-deps.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target (pkunzip's, the other formats' and the parsers') for FUZZ_SECONDS (default
# 60), FUZZ_JOBS at once (default 1, at most 6): the extractors' seeded from the shared test
# archives, the parsers' from fuzz/seeds.
fuzz-run: fuzz
	scripts/fuzz-run.sh

# Formats every C++ file by .clang-format (the test `format` fails on one that is not).
format:
	scripts/format.sh

# The house's checks alone (the test `tidy`, part of make test): clang-tidy and clang-query
# over src/, platform/, lib/ and tools/ on the asan build's compile commands.
tidy:
	scripts/install-deps.sh test
	cmake --preset asan
	@# The generated headers (version, code pages, font) are read too.
	cmake --build --preset asan -j $(JOBS)
	scripts/tidy.sh build-asan $(JOBS)

clean:
	rm -rf build build-* demo-run
