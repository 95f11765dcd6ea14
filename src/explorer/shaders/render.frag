
#version 400 core

// Escape-time colouring of the Mandelbrot or Julia set after a stack of
// inflection folds z -> (z - f)^2 + f.  Everything that decides which pixel
// shows which point is double precision; only the pixel size and the final
// shading are single precision.

#define MAXCOUNT 512

uniform bool centering;
uniform bool julia;
uniform int count;
uniform dvec2 inflection[MAXCOUNT];  // newest first
uniform dvec2 center;
uniform dvec2 radius;
uniform dvec2 aspect;
// Set only when it changes: the start value needs no upload.
uniform int iterations = 1024;

in vec2 texcoord;
out vec4 colour;

const double er = 1.0e10;  // escape bound on |z|^2

dvec2 cMul(dvec2 a, dvec2 b)
{
  return dvec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x);
}

dvec2 cSqr(dvec2 a)
{
  return cMul(a, a);
}

// Dual numbers: value in .xy, derivative in .zw.
dvec4 cMul(dvec4 a, dvec4 b)
{
  return dvec4(cMul(a.xy, b.xy), cMul(a.xy, b.zw) + cMul(a.zw, b.xy));
}

dvec4 cSqr(dvec4 a)
{
  return cMul(a, a);
}

void main()
{
  dvec2 p = center + cMul(radius, aspect * dvec2(texcoord));

  // The derivative is seeded with the size of one pixel in the plane, so the
  // distance estimate comes out in pixels.
  vec2 a = vec2(aspect);
  vec2 dx = dFdx(a * texcoord);
  vec2 dy = dFdy(a * texcoord);
  double px = length(dvec4(radius.x * dx.x, radius.y * dx.y,
                           radius.x * dy.x, radius.y * dy.y));
  dvec4 c = dvec4(p, px, 0.0);

  // In centering mode the view is relative to the newest point, so its fold
  // is a plain square.
  if (count > 0)
  {
    dvec2 f = inflection[0];
    dvec4 d = c;
    if (!centering)
      d.xy -= f;
    c = cSqr(d);
    c.xy += f;
  }
  for (int i = 1; i < count && i < MAXCOUNT; ++i)
  {
    dvec2 f = inflection[i];
    c.xy -= f;
    c = cSqr(c);
    c.xy += f;
  }

  dvec4 z;
  if (julia && count != 0)
  {
    z = c;
    c = dvec4(inflection[count - 1], 0.0, 0.0);  // the oldest point
  }
  else
  {
    z = dvec4(0.0);
  }

  // Written as "not below the bound" so an orbit that overflowed to NaN
  // stops at once: it stays NaN, and is shaded white, whatever else it does.
  // An orbit back at a value it had repeats for ever: it stops too, below
  // the bound, red as all the iterations would leave it.  Every 16 steps z
  // is compared with one saved at gaps of 16, 32, 64 ... steps (Brent's
  // method); the value first saved is past the bound, so no orbit still
  // going has it.
  dvec2 saved = dvec2(1.0e300);
  int save_at = 16, gap = 16;
  for (int n = 0; n < iterations; ++n)
  {
    if (!(z.x * z.x + z.y * z.y < er))
      break;
    if ((n & 15) == 0 && n > 0)
    {
      if (z.xy == saved)
        break;
      if (n == save_at)
      {
        saved = z.xy;
        save_at += gap;
        gap *= 2;
      }
    }
    z = cSqr(z) + c;
  }
  if (z.x * z.x + z.y * z.y < er)
  {
    colour = vec4(1.0, 0.0, 0.0, 1.0);
    return;
  }

  float r = float(length(z.xy));
  float dr = float(length(z.zw));
  float de = 2.0 * r * log(r) / dr;
  float g = tanh(clamp(de, 0.0, 4.0));
  if (isnan(de) || isinf(de) || isnan(dr) || isinf(dr) ||
      isnan(r) || isinf(r) || isnan(g) || isinf(g))
    g = 1.0;
  colour = vec4(g, g, g, 1.0);
}
