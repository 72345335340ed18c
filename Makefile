# The two everyday commands are `make demo` (the main job) and `make test` (every test).
.PHONY: demo test test-quick bench clean

demo:
	@scripts/demo.sh

test:
	@scripts/test.sh

test-quick:
	@scripts/test.sh --quick

bench:
	@scripts/bench.sh

clean:
	rm -rf build
