# make run    installs what is missing, builds and starts the explorer
# make test   installs what is missing, builds and runs every test headless
# make bench  builds and runs the benchmarks headless

JOBS ?= $(shell nproc)
BUILD := build

.PHONY: run test bench build deps-run deps-test deps-bench

run: deps-run build
	./$(BUILD)/creasewell

test: deps-test build
	scripts/headless.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps-bench
	cmake -S . -B $(BUILD) -DCREASEWELL_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	scripts/headless.sh $(BUILD)/bench/creasewell_bench

build:
	cmake -S . -B $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps-run:
	scripts/install-deps.sh run
deps-test:
	scripts/install-deps.sh test
deps-bench:
	scripts/install-deps.sh bench
