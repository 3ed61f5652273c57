# Quick start: `make run` starts the control panel, `make test` runs every test.
.PHONY: run test deps build bench fuzz clean

deps:
	@scripts/deps

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	@scripts/run-panel

test: deps
	@scripts/test-all

bench: build
	@scripts/bench

# The Debian package build/marrowin_<version>_amd64.deb (apt install ./build/marrowin_*.deb).
.PHONY: deb
deb: build
	cd build && cpack -G DEB

# Every fuzz target for FUZZ_SECONDS each (300 by default); what they find stays in build-fuzz/.
fuzz: deps
	@scripts/fuzz --seconds $(or $(FUZZ_SECONDS),300)


clean:
	rm -rf build build-asan build-tsan build-fuzz
