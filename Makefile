# Ombrix View — top-level entry points. See README.md.
SHELL := /bin/bash
ROOT := $(CURDIR)
BUILD := $(ROOT)/build
JOBS ?= $(shell nproc)
SERVICE_PORT ?= 8443
# The local service's CA (generated on its first start). Only the development build in build/ trusts
# it; the package is configured without it.
DEV_CA_FILE := $(ROOT)/.dev/tls/ca.pem
# The service origin, one setting for the host and the interface (CMake cache variable
# OMBRIX_SERVICE_ORIGIN, default https://localhost:8443). Set it once, e.g.
# `make build SERVICE_ORIGIN=https://svc.example`; later runs keep the configured value.
SERVICE_ORIGIN ?=
configured_origin = $(shell cmake -N -L $(BUILD) 2>/dev/null | sed -n 's/^OMBRIX_SERVICE_ORIGIN:STRING=//p')

.PHONY: bootstrap configure ui build run serve test test-host test-ui test-e2e test-desktop smoke bench package clean

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_DEV_CA_FILE=$(DEV_CA_FILE) \
	  $(if $(SERVICE_ORIGIN),-DOMBRIX_SERVICE_ORIGIN=$(SERVICE_ORIGIN)) >/dev/null

# The interface is built for the service origin the host is configured with; the host build refuses
# an interface built for another.
ui: configure
	OMBRIX_SERVICE_ORIGIN='$(configured_origin)' npx vite build --logLevel warn

build: ui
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

# The Debian package (build/package/ombrix-view_<version>_amd64.deb), from a release configuration of
# its own: no development CA, debug information split off, the configured service origin.
package: ui
	JOBS=$(JOBS) packaging/build-package '$(configured_origin)' $(BUILD)/package

clean:
	rm -rf $(BUILD) ui/dist
