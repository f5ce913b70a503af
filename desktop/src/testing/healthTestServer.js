// A loopback HTTP server that answers GET <prefix>/health the way a service
// would, for tests of the health reader: each path prefix names one answer,
// so one server covers every case. Plain JavaScript so the web UI's
// type-check never needs Node's types.
import { createServer } from 'node:http';

export async function startHealthServer(answers) {
  const asked = [];
  const server = createServer((request, response) => {
    asked.push(`${request.method} ${request.url}`);
    const [, prefix] = /^(\/[^/]+)\//.exec(request.url ?? '') ?? [];
    const answer = answers[prefix ?? ''];
    if (answer === 'silent') return; // holds the request open and never answers
    const { status, body } = answer ?? { status: 404, body: '{}' };
    response.writeHead(status, { 'Content-Type': 'application/json' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    asked,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve(undefined));
      }),
  };
}
