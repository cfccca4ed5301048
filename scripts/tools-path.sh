# Sourced by the scripts: puts the project's own Node.js (which
# install-deps.sh brings when the system's is too old) first on PATH.
QUIREL_NODE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node
export QUIREL_NODE_DIR
if [[ -x $QUIREL_NODE_DIR/bin/node && :$PATH: != *":$QUIREL_NODE_DIR/bin:"* ]]; then
  export PATH=$QUIREL_NODE_DIR/bin:$PATH
fi
