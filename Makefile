# Plumdial: `make run` and `make test` are the two commands; each installs what is missing.
SHELL := /bin/bash
BUILD := build
PREFIX ?= $(HOME)/.local
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: run test deps build web native install uninstall package deb update-archive register-desktop clean bench

run: build register-desktop
	$(BUILD)/plumdial

test: build
	scripts/run-tests.sh

deps:
	scripts/install-deps.sh
	@# npm ci only when the lock file changed since the last install.
	@if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then \
	  npm ci --no-audit --no-fund; \
	fi

web: deps
	npm run build:web

native: web
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

build: native

# Lets a browser's redirect to the application scheme reach the build tree's app.
register-desktop:
	scripts/desktop-integration.sh register "$(CURDIR)/$(BUILD)/plumdial" "$(CURDIR)/icons"

install: build
	install -Dm755 $(BUILD)/plumdial $(DESTDIR)$(PREFIX)/bin/plumdial
	install -Dm755 $(BUILD)/plumdial-service $(DESTDIR)$(PREFIX)/bin/plumdial-service
	install -Dm644 service/assistant/offline_whisper.py $(DESTDIR)$(PREFIX)/share/plumdial/offline_whisper.py
	scripts/desktop-integration.sh install "$(PREFIX)" "$(DESTDIR)"

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/plumdial $(DESTDIR)$(PREFIX)/bin/plumdial-service
	rm -f $(DESTDIR)$(PREFIX)/share/plumdial/offline_whisper.py
	scripts/desktop-integration.sh uninstall "$(PREFIX)" "$(DESTDIR)"

# The Debian package and the update archive, both from the same build, into build/dist.
package: deb update-archive

deb: build
	scripts/package.sh deb $(BUILD) $(BUILD)/dist

# Signed (and with its latest.json) when MINISIGN_KEY and UPDATE_BASE_URL are set.
update-archive: build
	scripts/package.sh update $(BUILD) $(BUILD)/dist

bench: build
	bench/all.sh

clean:
	rm -rf $(BUILD) desktop/dist
