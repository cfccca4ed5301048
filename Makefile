# make run [ARGS=path]   install, build, open the window
# make test              install, build, run every test suite
# make build             install and build only
# make install [PREFIX=] install for the desktop (default ~/.local); make uninstall
# make package           build a .deb
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
ARGS ?=
PREFIX ?= $(HOME)/.local
# The project's own Node.js, when install-deps.sh had to bring one.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: all deps ui build run test test-native test-ui test-e2e bench install uninstall package clean

all: build

deps:
	@bash scripts/install-deps.sh

# The type-check and the interface build run only when a file under ui/
# changed since the built page was written (or there is none).
UI_BUILT := ui/dist/index.html
UI_SOURCES := $(shell find ui -path ui/node_modules -prune -o -path ui/dist -prune -o -type f -print)

ui: deps $(UI_BUILT)

$(UI_BUILT): $(UI_SOURCES) | deps
	@cd ui && npm run --silent build
	@touch $@

build: ui
	@cmake -S . -B $(BUILD_DIR) -G Ninja -Wno-dev >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)/quirel $(ARGS)

test: build
	@bash scripts/test.sh $(BUILD_DIR)

test-native: build
	@bash scripts/offline.sh bash scripts/native.sh $(BUILD_DIR) -j $(JOBS)

test-ui: ui
	@cd ui && npx vitest run

test-e2e: build
	@bash scripts/offline.sh bash scripts/e2e.sh $(BUILD_DIR)

bench: build
	@bash bench/startup.sh $(BUILD_DIR) && bash bench/workspace.sh $(BUILD_DIR) && bash bench/diff.sh $(BUILD_DIR)

install: build
	@bash scripts/desktop-install.sh install $(PREFIX) $(BUILD_DIR)

uninstall:
	@bash scripts/desktop-install.sh uninstall $(PREFIX) $(BUILD_DIR)

package: build
	@cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) ui/dist
