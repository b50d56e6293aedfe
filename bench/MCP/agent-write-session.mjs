// A 100-edit agent session (a fixed mix of the write verbs) on a 1,000-clip project through the
// official SDK and velka-mcp-bridge against the real editor process, against the same edits made
// directly on the editor state in that process plus 100 of the session's own pings: the session
// should cost at most 1.5 times that sum. The audit log lives on a RAM-backed folder.
//   node agent-write-session.mjs <npm prefix> <editor test server> <bridge> [sessions]
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { agentSDK, clientArguments, editorHome, startEditor, testClip } from '../../tests/MCPEditorServer/editor-process.mjs';

const { npmPrefix, editorPath, bridgePath, rest } = clientArguments();
const sessions = Number(rest[0] ?? 7);
const { Client, StdioClientTransport } = agentSDK(npmPrefix);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const micros = (start) => Number(process.hrtime.bigint() - start) / 1e3;

const ram = existsSync('/dev/shm') ? '/dev/shm' : tmpdir();
const home = editorHome('tamrin-agent-write-bench-', ram);
const { env } = home;
const media = testClip(home.folder);
const { expectLine, command, quit } = startEditor(editorPath, home, { stderr: 'ignore' });

try {
  await expectLine('ready');
  await command(`bench-project ${media}\t1000`, 'bench-project');
  const handshake = (await command('click main', 'switched main')).split(' ').slice(2).join(' ');
  await command('click write', 'switched write');
  const steps = JSON.parse(await command('session-mix', '['));
  const client = new Client({ name: 'tamrin-write-bench', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridgePath, args: [handshake], env, stderr: 'ignore' }));

  const agent = [];
  const direct = [];
  const pings = [];
  let skipped = 0;
  for (let s = 0; s < sessions + 1; ++s) {
    await command('bench-reset', 'reset');
    let start = process.hrtime.bigint();
    for (const step of steps) {
      const result = await client.callTool({ name: step.tool, arguments: step.arguments });
      if (result.isError) throw new Error(`${step.tool}: ${result.content[0].text}`);
      if (s === 0 && JSON.parse(result.content[0].text).status === 'skipped') skipped += 1;
    }
    const session = micros(start);
    start = process.hrtime.bigint();
    for (let i = 0; i < steps.length; ++i) await client.ping();
    const ping = micros(start);
    await command('bench-reset', 'reset');
    const made = Number((await command('direct-session', 'direct')).split(' ')[1]);
    if (s === 0) continue;  // warm-up
    agent.push(session);
    pings.push(ping);
    direct.push(made);
  }
  await client.close();
  const a = median(agent);
  const d = median(direct);
  const p = median(pings);
  console.log(`${steps.length} write calls on 1000 clips (audit on ${ram}): agent session ${(a / 1e3).toFixed(1)} ms, ` +
    `direct edits ${(d / 1e3).toFixed(1)} ms, ${steps.length} pings ${(p / 1e3).toFixed(1)} ms, ` +
    `ratio ${(a / (d + p)).toFixed(2)} (skipped answers per session: ${skipped})`);
  const within = a <= 1.5 * (d + p);
  console.log(within ? 'within 1.5 x (direct + pings)' : 'OVER 1.5 x (direct + pings)');
  process.exitCode = within ? 0 : 1;
} finally {
  await quit();
}
