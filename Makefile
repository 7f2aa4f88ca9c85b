# Ombrix View — top-level entry points. See README.md.
SHELL := /bin/bash
ROOT := $(CURDIR)
BUILD := $(ROOT)/build
JOBS ?= $(shell nproc)
SERVICE_PORT ?= 8443

.PHONY: bootstrap ui build run serve test test-host test-ui test-e2e test-desktop smoke bench clean

bootstrap:
	@scripts/bootstrap

ui: bootstrap
	npx vite build --logLevel warn

build: ui
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Starts the local service (TLS) and opens the desktop app against it. Needs a graphical session.
run: build
	scripts/run-app

# Browser mode: the local service over plain HTTP on loopback serves the built interface.
serve: build
	$(BUILD)/ombrix-devservice --plain-http --port 8080 --data-dir $(ROOT)/.run/devservice --dev-mailbox

# The desktop tests drive the page through ombrix-view-testhost, built only with OMBRIX_TEST_HOOKS.
test: build
	cmake -S . -B $(BUILD) -DOMBRIX_TEST_HOOKS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target ombrix-view-testhost
	scripts/test-all

test-host: build
	cd $(BUILD) && ctest --output-on-failure

test-ui: bootstrap
	npx vitest run

test-e2e: build
	node tests/e2e/run.mjs

smoke: build
	scripts/smoke

bench: build
	scripts/bench

clean:
	rm -rf $(BUILD) ui/dist
