// get_project through the official SDK and velka-mcp-bridge against the real editor process,
// beside the session's own ping: the median round trip of the read should be at most three times
// the median ping. The audit log lives on a RAM-backed folder; the same run on a disk folder,
// where every audited step is synced, is reported apart.
//   node agent-roundtrip.mjs <npm prefix> <editor test server> <bridge> [rounds]
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { resolve } from 'node:path';
import { agentSDK, clientArguments, editorHome, startEditor, testClip } from '../../tests/MCPEditorServer/editor-process.mjs';

const { npmPrefix, editorPath, bridgePath, rest } = clientArguments();
const rounds = Number(rest[0] ?? 300);
const { Client, StdioClientTransport } = agentSDK(npmPrefix);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function session(base) {
  const home = editorHome('tamrin-agent-bench-', base);
  const { folder, env } = home;
  const media = testClip(folder);
  const { expectLine, command, quit } = startEditor(editorPath, home, { stderr: 'ignore' });
  try {
    await expectLine('ready');
    await command(`project ${folder}\t${media}`, 'saved');
    const handshake = (await command('click main', 'switched main')).split(' ').slice(2).join(' ');
    const client = new Client({ name: 'tamrin-bench', version: '1.0.0' });
    await client.connect(new StdioClientTransport({ command: bridgePath, args: [handshake], env, stderr: 'ignore' }));
    const pings = [];
    const reads = [];
    for (let i = 0; i < 20; ++i) { await client.ping(); await client.callTool({ name: 'get_project', arguments: {} }); }
    for (let i = 0; i < rounds; ++i) {
      let start = process.hrtime.bigint();
      await client.ping();
      pings.push(Number(process.hrtime.bigint() - start) / 1e3);
      start = process.hrtime.bigint();
      await client.callTool({ name: 'get_project', arguments: {} });
      reads.push(Number(process.hrtime.bigint() - start) / 1e3);
    }
    await client.close();
    return { ping: median(pings), read: median(reads) };
  } finally {
    await quit();
  }
}

const ram = existsSync('/dev/shm') ? '/dev/shm' : tmpdir();
const inRam = await session(ram);
const onDisk = await session(resolve(process.env.TAMRIN_BENCH_DISK_DIR ?? '.'));
const report = (label, r) => console.log(`${label}: median ping ${r.ping.toFixed(0)} µs, median get_project ` +
  `${r.read.toFixed(0)} µs, ratio ${(r.read / r.ping).toFixed(2)}`);
report(`audit on ${ram} (RAM)`, inRam);
report('audit on disk (synced)', onDisk);
const ratio = inRam.read / inRam.ping;
console.log(ratio <= 3 ? 'within 3 x ping' : 'OVER 3 x ping');
process.exitCode = ratio <= 3 ? 0 : 1;
