// Drives the tool server through velka-mcp-bridge with the official MCP TypeScript SDK.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';

const [npmPrefix, serverPath, bridgePath] = process.argv.slice(2).map((p) => resolve(p));
const require = createRequire(join(npmPrefix, 'node_modules', 'noop.js'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { LATEST_PROTOCOL_VERSION } = require('@modelcontextprotocol/sdk/types.js');

const dataHome = mkdtempSync(join(tmpdir(), 'tamrin-mcp-e2e-'));
const env = { ...process.env, XDG_DATA_HOME: dataHome };
const server = spawn(serverPath, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
try {
  await new Promise((resolve, reject) => {
    server.stdout.on('data', (chunk) => { if (chunk.toString().includes('ready')) resolve(); });
    server.on('exit', (code) => reject(new Error(`test server exited with ${code}`)));
  });

  const transport = new StdioClientTransport({ command: bridgePath, args: [], env });
  const client = new Client({ name: 'tamrin-e2e', version: '1.0.0' });
  await client.connect(transport);

  assert.equal(client.getServerVersion().name, 'app.tamrin.test');
  assert.equal(client.getServerVersion().title, 'Velka Video');
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false }, resources: { listChanged: false } });
  assert.equal(transport._process !== undefined, true);

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['echo', 'set_note', 'clear_note']);
  assert.equal(tools[0].annotations.readOnlyHint, true);
  assert.equal(tools[0].inputSchema.additionalProperties, false);

  const echoed = await client.callTool({ name: 'echo', arguments: { text: 'hello agent' } });
  assert.equal(echoed.isError, false);
  assert.deepEqual(echoed.content, [{ type: 'text', text: 'hello agent' }]);

  const refused = await client.callTool({ name: 'set_note', arguments: { text: 'x' } });
  assert.equal(refused.isError, true);
  assert.equal(refused.content[0].text, 'Not permitted: write-tier tools are not enabled for this session.');

  const invalid = await client.callTool({ name: 'echo', arguments: {} });
  assert.equal(invalid.content[0].text, 'arguments.text: required property is missing');

  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((r) => r.uri), ['tamrin://test/note']);
  const read = await client.readResource({ uri: 'tamrin://test/note' });
  assert.equal(read.contents[0].text, 'first note');
  await assert.rejects(client.readResource({ uri: 'tamrin://test/missing' }), /Resource not found/);

  await client.close();

  // An agent that writes its requests and ends its input at once still gets every answer: the
  // bridge waits for them before it ends its side of the connection.
  const burst = spawn(bridgePath, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let output = '';
  burst.stdout.on('data', (chunk) => { output += chunk.toString(); });
  const exited = new Promise((resolve) => burst.on('exit', resolve));
  const lines = [
    { jsonrpc: '2.0', id: 0, method: 'initialize', params: { protocolVersion: LATEST_PROTOCOL_VERSION, capabilities: {}, clientInfo: { name: 'burst', version: '1' } } },
    { jsonrpc: '2.0', method: 'notifications/initialized' },
  ];
  for (let i = 1; i <= 20; i++) lines.push({ jsonrpc: '2.0', id: i, method: 'tools/call', params: { name: 'echo', arguments: { text: `n${i}` } } });
  burst.stdin.end(lines.map((m) => JSON.stringify(m)).join('\n') + '\n');
  assert.equal(await exited, 0);
  const answered = output.split('\n').filter((l) => l.length > 0).map((l) => JSON.parse(l)).filter((m) => m.id >= 1 && m.result);
  assert.equal(answered.length, 20);
  assert.deepEqual(answered.map((m) => m.result.content[0].text).sort(), lines.slice(2).map((m) => m.params.arguments.text).sort());

  console.log(`sdk client ok (protocol ${LATEST_PROTOCOL_VERSION})`);
} finally {
  server.stdin.end();
  await new Promise((resolve) => { if (server.exitCode !== null) resolve(); else server.on('exit', resolve); });
  rmSync(dataHome, { recursive: true, force: true });
}
