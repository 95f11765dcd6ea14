# make run    installs what is missing, builds and starts the explorer
# make test   installs what is missing, builds and runs every test headless
# make bench  builds and runs the benchmarks headless

JOBS ?= $(shell nproc)
BUILD := build

.PHONY: run test bench build build-sanitize deps-run deps-test deps-bench

run: deps-run build
	./$(BUILD)/creasewell

# The suite runs twice: as built, and built with AddressSanitizer and
# UBSan, both against one headless X server.
test: deps-test build build-sanitize
	scripts/headless.sh sh -c '\
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) && \
	  ctest --test-dir $(BUILD)/sanitize --output-on-failure -j $(JOBS)'

bench: deps-bench
	cmake -S . -B $(BUILD) -DCREASEWELL_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	scripts/headless.sh $(BUILD)/bench/creasewell_bench

build:
	cmake -S . -B $(BUILD) -DCREASEWELL_BENCH=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-sanitize:
	cmake -S . -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug -DCREASEWELL_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/sanitize -j $(JOBS)

deps-run:
	scripts/install-deps.sh run
deps-test:
	scripts/install-deps.sh test
deps-bench:
	scripts/install-deps.sh bench
