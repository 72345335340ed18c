# The two everyday commands are `make demo` (the main job) and `make test` (every test).
.PHONY: demo test test-quick bench coverage clean

demo:
	@bash scripts/demo.sh

test:
	@bash scripts/test.sh

test-quick:
	@bash scripts/test.sh --quick

bench:
	@bash scripts/bench.sh

coverage:
	@bash scripts/coverage.sh

clean:
	rm -rf build
