// What every agent client of the editor test process shares: the official MCP SDK from the npm
// prefix the tests installed, a data folder holding a project folder, the process started over it
// with its answer lines, and its quitting.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';

// The client's command line: the npm prefix, the editor test server, the bridge, then the rest.
export function clientArguments(argv = process.argv) {
  const [npmPrefix, editorPath, bridgePath, ...rest] = argv.slice(2);
  return { npmPrefix: resolve(npmPrefix), editorPath: resolve(editorPath), bridgePath: resolve(bridgePath), rest };
}

export function agentSDK(npmPrefix) {
  const require = createRequire(join(npmPrefix, 'node_modules', 'noop.js'));
  return {
    Client: require('@modelcontextprotocol/sdk/client/index.js').Client,
    StdioClientTransport: require('@modelcontextprotocol/sdk/client/stdio.js').StdioClientTransport,
    types: require('@modelcontextprotocol/sdk/types.js'),
  };
}

// A fresh data folder under `base` with an empty "project" folder in it, and the environment
// that points the editor and the bridge at it.
export function editorHome(prefix, base = tmpdir()) {
  const dataHome = mkdtempSync(join(base, prefix));
  const folder = join(dataHome, 'project');
  mkdirSync(folder);
  return { dataHome, folder, env: homeEnvironment(dataHome) };
}

export function homeEnvironment(dataHome, extra = {}) {
  return { ...process.env, XDG_DATA_HOME: dataHome, QT_QPA_PLATFORM: 'offscreen', ...extra };
}

// A two-second test picture in `folder`.
export function testClip(folder, name = 'clip.mp4') {
  const media = join(folder, name);
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=duration=2:size=160x120:rate=30',
    '-pix_fmt', 'yuv420p', '-y', media]);
  assert.equal(made.status, 0, made.stderr?.toString());
  return media;
}

// Starts the editor over `home`. Each awaited line is claimed by the first waiter whose prefix it
// starts with; a line nobody waits for yet is kept for the next one who asks. `quit` ends the
// process and removes the data folder.
export function startEditor(editorPath, home, { stderr = 'inherit' } = {}) {
  const editor = spawn(editorPath, [], { env: home.env, stdio: ['pipe', 'pipe', stderr] });
  const lines = createInterface({ input: editor.stdout });
  const waiting = [];
  const unclaimed = [];
  lines.on('line', (line) => {
    const i = waiting.findIndex((w) => line.startsWith(w.prefix));
    if (i >= 0) waiting.splice(i, 1)[0].resolve(line);
    else unclaimed.push(line);
  });
  const expectLine = (prefix) => new Promise((resolve) => {
    const j = unclaimed.findIndex((l) => l.startsWith(prefix));
    if (j >= 0) resolve(unclaimed.splice(j, 1)[0]);
    else waiting.push({ prefix, resolve });
  });
  const command = async (text, prefix) => { editor.stdin.write(text + '\n'); return expectLine(prefix); };
  const quit = async () => {
    editor.stdin.end('quit\n');
    await new Promise((resolve) => {
      if (editor.exitCode !== null || editor.signalCode !== null) resolve();
      else editor.on('exit', resolve);
    });
    rmSync(home.dataHome, { recursive: true, force: true });
  };
  return { expectLine, command, quit };
}
